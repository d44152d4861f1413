// Sells the rapid-fire tank for gold; the first tank of the chain.
#pragma once
#include "menus/GoldTankUnlock.h"

class RFTUnlock : public GoldTankUnlock<RFTUnlock> {
public:
    static constexpr TankKind kTank = TankKind::RapidFireTank;  // its key: the catalogue's
};
