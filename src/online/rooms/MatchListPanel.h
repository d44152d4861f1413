// Marks the room-list panel in the online menu.
#pragma once
#include "platform/engine/component.h"

class MatchListPanel : public Component {};
