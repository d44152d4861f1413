#include "menus/BHTUnlock.h"

#include "menus/pro_tank_indicator.h"
#include "platform/engine/registry.h"

void BHTUnlock::CheckProTokens() { pro_tank::check(proTokens, lockedPanel, unlockButton); }

REGISTER_COMPONENT(BHTUnlock, type) {
    type.setting("lockedPanel", &BHTUnlock::lockedPanel)
        .setting("unlockButton", &BHTUnlock::unlockButton)
        .operation("CheckProTokens", &BHTUnlock::CheckProTokens);
}
