// The second networked drive component; the same as JoystickNet, used by the other
// networked tank templates.
#pragma once
#include "platform/net/net_component.h"
#include "tank/TankDrive.h"

class Joystick_Net : public TankDrive<NetComponent> {};
