// The offline tank's drive component (scene type "Tank.Joystick").
#pragma once
#include "tank/TankDrive.h"

namespace Tank {
class Joystick : public TankDrive<Component> {};
}  // namespace Tank
