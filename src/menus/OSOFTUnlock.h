// Sells the one-shot tank for gold, once the rapid-fire tank is bought.
#pragma once
#include <string>

#include "core/prefs_keys.h"
#include "menus/GoldTankUnlock.h"

class OSOFTUnlock : public ChainedTankUnlock<OSOFTUnlock> {
public:
    static constexpr TankKind kTank = TankKind::OneShotOneKillTank;  // its key and prerequisite: the catalogue's
    static constexpr const char* kPrerequisiteDefault = kLocked;

    std::string RFTUnlockCheck;

    std::string& prerequisiteCheck() { return RFTUnlockCheck; }
};
