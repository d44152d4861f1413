/*
 * Registers BHTUnlock through the helper for pro tank indicators.
 */
#include "menus/BHTUnlock.h"

REGISTER_COMPONENT(BHTUnlock, type) { register_pro_tank_indicator(type); }
