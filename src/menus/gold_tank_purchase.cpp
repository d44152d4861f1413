#include "menus/gold_tank_purchase.h"

#include "core/prefs_keys.h"
#include "platform/prefs/preference_store.h"

namespace gold_tank {

namespace {
void show(const Ref<SceneObject>& o, bool on) {
    if (auto* p = o.get()) p->set_active(on);
}
}  // namespace

void check(const char* key, std::string& isUnlocked, const Parts& p) {
    isUnlocked = prefs().get_text(key, kLocked);
    if (unlocked(isUnlocked)) {
        show(p.LockedPanel, false);
        show(p.unlockButton, false);
    }
}

void purchase(const char* key, const std::string* prerequisite, int goldToUnlock, int& TotalGold, const Parts& p) {
    TotalGold = prefs().get_int(keys::TotalGold, 0);
    if (prerequisite && !unlocked(*prerequisite)) {
        if (p.Unlockprevioustankfirst) show(*p.Unlockprevioustankfirst, true);
        return;
    }
    if (TotalGold < goldToUnlock) {
        show(p.NotEnoughGold, true);
        return;
    }
    prefs().set_text(key, kUnlocked);
    show(p.LockedPanel, false);
    show(p.unlockButton, false);
    TotalGold -= goldToUnlock;
    prefs().set_int(keys::TotalGold, TotalGold);
    if (auto* t = p.GoldToDisplay.get()) t->text = std::to_string(TotalGold);
}

}  // namespace gold_tank
