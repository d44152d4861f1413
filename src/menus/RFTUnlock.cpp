#include "menus/RFTUnlock.h"

#include "core/prefs_keys.h"
#include "platform/engine/registry.h"

void RFTUnlock::UnlockCheck() { gold_tank::check(kTank, isUnlocked, parts()); }

void RFTUnlock::unlockTank() { gold_tank::purchase(kTank, nullptr, goldToUnlock, TotalGold, parts()); }

REGISTER_COMPONENT(RFTUnlock, type) {
    type.setting("unlockButton", &RFTUnlock::unlockButton)
        .setting("LockedPanel", &RFTUnlock::LockedPanel)
        .setting("goldToUnlock", &RFTUnlock::goldToUnlock)
        .setting("GoldToDisplay", &RFTUnlock::GoldToDisplay)
        .setting("NotEnoughGold", &RFTUnlock::NotEnoughGold)
        .operation("UnlockCheck", &RFTUnlock::UnlockCheck)
        .operation("unlockTank", &RFTUnlock::unlockTank);
}
