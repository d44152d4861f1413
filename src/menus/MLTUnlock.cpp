#include "menus/MLTUnlock.h"

#include "core/prefs_keys.h"
#include "platform/engine/registry.h"

void MLTUnlock::UnlockCheck() { gold_tank::check(kTank, isUnlocked, parts()); }

void MLTUnlock::unlockTank() {
    gold_tank::PrerequisiteCheck before{OSOKTUnlockCheck, ""};
    gold_tank::purchase(kTank, &before, goldToUnlock, TotalGold, parts());
}

REGISTER_COMPONENT(MLTUnlock, type) {
    type.setting("unlockButton", &MLTUnlock::unlockButton)
        .setting("LockedPanel", &MLTUnlock::LockedPanel)
        .setting("goldToUnlock", &MLTUnlock::goldToUnlock)
        .setting("GoldToDisplay", &MLTUnlock::GoldToDisplay)
        .setting("NotEnoughGold", &MLTUnlock::NotEnoughGold)
        .setting("Unlockprevioustankfirst", &MLTUnlock::Unlockprevioustankfirst)
        .operation("UnlockCheck", &MLTUnlock::UnlockCheck)
        .operation("unlockTank", &MLTUnlock::unlockTank);
}
