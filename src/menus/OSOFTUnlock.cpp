#include "menus/OSOFTUnlock.h"

#include "core/prefs_keys.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void OSOFTUnlock::UnlockCheck() { gold_tank::check(keys::OSOKTUnlock, isUnlocked, parts()); }

void OSOFTUnlock::unlockTank() {
    RFTUnlockCheck = prefs().get_text(keys::RFTUnlock, kLocked);
    gold_tank::purchase(keys::OSOKTUnlock, &RFTUnlockCheck, goldToUnlock, TotalGold, parts());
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
