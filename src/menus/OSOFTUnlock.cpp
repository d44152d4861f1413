#include "menus/OSOFTUnlock.h"

#include "core/prefs_keys.h"
#include "platform/engine/registry.h"

void OSOFTUnlock::UnlockCheck() { gold_tank::check(kTank, isUnlocked, parts()); }

void OSOFTUnlock::unlockTank() {
    gold_tank::PrerequisiteCheck before{RFTUnlockCheck, kLocked};
    gold_tank::purchase(kTank, &before, goldToUnlock, TotalGold, parts());
}

REGISTER_COMPONENT(OSOFTUnlock, type) {
    type.setting("unlockButton", &OSOFTUnlock::unlockButton)
        .setting("LockedPanel", &OSOFTUnlock::LockedPanel)
        .setting("goldToUnlock", &OSOFTUnlock::goldToUnlock)
        .setting("GoldToDisplay", &OSOFTUnlock::GoldToDisplay)
        .setting("NotEnoughGold", &OSOFTUnlock::NotEnoughGold)
        .setting("Unlockprevioustankfirst", &OSOFTUnlock::Unlockprevioustankfirst)
        .operation("UnlockCheck", &OSOFTUnlock::UnlockCheck)
        .operation("unlockTank", &OSOFTUnlock::unlockTank);
}
