// Sells the missile tank for gold, once the one-shot tank is bought.
#pragma once
#include <string>

#include "menus/GoldTankUnlock.h"

class MLTUnlock : public ChainedTankUnlock<MLTUnlock> {
public:
    static constexpr TankKind kTank = TankKind::MissileLauncherTank;  // its key and prerequisite: the catalogue's
    static constexpr const char* kPrerequisiteDefault = "";           // this one read defaults to empty text

    std::string OSOKTUnlockCheck;

    std::string& prerequisiteCheck() { return OSOKTUnlockCheck; }
};
