#include "menus/BHTUnlock.h"

#include "core/prefs_keys.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void BHTUnlock::CheckProTokens() {
    proTokens = prefs().get_int(keys::ProTokens, 0);
    if (proTokens >= 1) {
        if (auto* p = lockedPanel.get()) p->set_active(false);
        if (auto* b = unlockButton.get()) b->set_active(false);
    }
}

REGISTER_COMPONENT(BHTUnlock, type) {
    type.setting("lockedPanel", &BHTUnlock::lockedPanel)
        .setting("unlockButton", &BHTUnlock::unlockButton)
        .operation("CheckProTokens", &BHTUnlock::CheckProTokens);
}
