/*
 * Registers the offline drive under its dotted scene name with the shared drive settings.
 */
#include "tank/Joystick.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT_AS(Tank::Joystick, "Tank.Joystick", TankJoystick, type) {
    register_drive_settings<Tank::Joystick>(type);
}
