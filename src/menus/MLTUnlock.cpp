/*
 * Registers MLTUnlock through the gold-tank helper, which includes its Unlockprevioustankfirst
 * setting.
 */
#include "menus/MLTUnlock.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(MLTUnlock, type) { register_gold_tank_unlock<MLTUnlock>(type); }
