// Marks the room list's join button in the online menu.
#pragma once
#include "platform/engine/component.h"

class JoinButton : public Component {};
