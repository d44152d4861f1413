#include "menus/MLTUnlock.h"

#include "core/prefs_keys.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void MLTUnlock::UnlockCheck() { gold_tank::check(keys::MLTUnlock, isUnlocked, parts()); }

void MLTUnlock::unlockTank() {
    OSOKTUnlockCheck = prefs().get_text(keys::OSOKTUnlock, "");
    gold_tank::purchase(keys::MLTUnlock, &OSOKTUnlockCheck, goldToUnlock, TotalGold, parts());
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
