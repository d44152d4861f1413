/*
 * Turns the stored token count into the visibility of the lock parts; it reads the count without
 * spending a token.
 */
#include "menus/pro_tank_indicator.h"

#include "core/prefs_keys.h"
#include "platform/prefs/preference_store.h"

void ProTankIndicator::CheckProTokens() {
    proTokens = prefs().get_int(keys::ProTokens, 0);
    if (proTokens >= 1) {
        if (auto* p = lockedPanel.get()) p->set_active(false);
        if (auto* b = unlockButton.get()) b->set_active(false);
    }
}
