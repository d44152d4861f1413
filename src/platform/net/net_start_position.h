// A place where players appear in a networked scene. The network manager hands them out in
// turn (Replication::next_start_position).
#pragma once
#include "platform/engine/component.h"

class NetStartPosition : public Component {};
