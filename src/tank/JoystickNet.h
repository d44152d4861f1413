// A networked tank's drive component. It has no synchronized state and sends nothing: it
// drives whichever copy it is enabled on, and the player set-up switches it off on the peers
// that do not own the tank.
#pragma once
#include "platform/net/net_component.h"
#include "tank/TankDrive.h"

class JoystickNet : public TankDrive<NetComponent> {};
