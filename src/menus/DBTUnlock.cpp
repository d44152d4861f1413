/*
 * Registers DBTUnlock through the helper for pro tank indicators.
 */
#include "menus/DBTUnlock.h"

REGISTER_COMPONENT(DBTUnlock, type) { register_pro_tank_indicator(type); }
