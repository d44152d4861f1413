/*
 * Registers ReloadNet as a component, with the settings shared by manual reloads.
 */
#include "online/combat/ReloadNet.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(ReloadNet, type) { register_manual_reload<ReloadNet>(type); }
