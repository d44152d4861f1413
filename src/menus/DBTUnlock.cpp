#include "menus/DBTUnlock.h"

#include "menus/pro_tank_indicator.h"
#include "platform/engine/registry.h"

void DBTUnlock::CheckProTokens() { pro_tank::check(proTokens, lockedPanel, unlockButton); }

REGISTER_COMPONENT(DBTUnlock, type) {
    type.setting("lockedPanel", &DBTUnlock::lockedPanel)
        .setting("unlockButton", &DBTUnlock::unlockButton)
        .operation("CheckProTokens", &DBTUnlock::CheckProTokens);
}
