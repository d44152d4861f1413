#include "menus/OSOFTUnlock.h"

#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void OSOFTUnlock::UnlockCheck() { gold_tank::check("OSOKTUnlock", isUnlocked, parts()); }

void OSOFTUnlock::unlockTank() {
    RFTUnlockCheck = prefs().get_text("RFTUnlock", "Locked");
    gold_tank::purchase("OSOKTUnlock", &RFTUnlockCheck, goldToUnlock, TotalGold, parts());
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
