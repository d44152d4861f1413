// Shows the double-barrel tank as available while the player owns a pro token.
#pragma once
#include "menus/pro_tank_indicator.h"

class DBTUnlock : public ProTankIndicator {};
