/*
 * Registers under its own name, with the same shared drive settings.
 */
#include "tank/Joystick_Net.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(Joystick_Net, type) { register_drive_settings<Joystick_Net>(type); }
