/*
 * Registers this networked drive with the settings the drives share.
 */
#include "tank/JoystickNet.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(JoystickNet, type) { register_drive_settings<JoystickNet>(type); }
