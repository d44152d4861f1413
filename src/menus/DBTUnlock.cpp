#include "menus/DBTUnlock.h"

#include "core/prefs_keys.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void DBTUnlock::CheckProTokens() {
    proTokens = prefs().get_int(keys::ProTokens, 0);
    if (proTokens >= 1) {
        if (auto* p = lockedPanel.get()) p->set_active(false);
        if (auto* b = unlockButton.get()) b->set_active(false);
    }
}

REGISTER_COMPONENT(DBTUnlock, type) {
    type.setting("lockedPanel", &DBTUnlock::lockedPanel)
        .setting("unlockButton", &DBTUnlock::unlockButton)
        .operation("CheckProTokens", &DBTUnlock::CheckProTokens);
}
