/*
 * Registers the component through the registration helper it shares with RFTUnlock.
 */
#include "menus/OSOFTUnlock.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(OSOFTUnlock, type) { register_gold_tank_unlock<OSOFTUnlock>(type); }
