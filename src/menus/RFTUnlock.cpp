/*
 * Registers the component through the registration helper it shares with OSOFTUnlock.
 */
#include "menus/RFTUnlock.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(RFTUnlock, type) { register_gold_tank_unlock<RFTUnlock>(type); }
