/*
 * Moves the gold tanks' state between the preference store and the screen. check copies the stored
 * key into the component's field, while purchase goes through prerequisite, gold, transaction and
 * display in that order and stops at the first that fails.
 */
#include "menus/gold_tank_purchase.h"

#include "core/prefs_keys.h"
#include "platform/prefs/preference_store.h"

namespace gold_tank {

namespace {
void show(const Ref<SceneObject>& o, bool on) {
    if (auto* p = o.get()) p->set_active(on);
}
}  // namespace

void check(TankKind tank, std::string& isUnlocked, const Parts& p) {
    isUnlocked = prefs().get_text(tank_info(tank).unlock_key, kLocked);
    if (unlocked(isUnlocked)) {
        show(p.LockedPanel, false);
        show(p.unlockButton, false);
    }
}

void purchase(TankKind tank, PrerequisiteCheck* prerequisite, int goldToUnlock, int& TotalGold, const Parts& p) {
    const TankInfo& info = tank_info(tank);
    std::string before;  // the prerequisite's text, when the chain names one
    if (info.prerequisite_key) {
        before = prefs().get_text(info.prerequisite_key, prerequisite ? prerequisite->read_default : kLocked);
        // Filled in before the test, so the component's field holds the text read even when the
        // purchase is refused.
        if (prerequisite) prerequisite->field = before;
    }
    // Read afresh, because another unlock may have spent gold since the caller's TotalGold was
    // set.
    TotalGold = prefs().get_int(keys::TotalGold, 0);
    if (info.prerequisite_key && !unlocked(before)) {
        if (p.Unlockprevioustankfirst) show(*p.Unlockprevioustankfirst, true);
        return;
    }
    // The exact price is enough: 500 gold against a price of 500 goes through and leaves 0.
    if (TotalGold < goldToUnlock) {
        show(p.NotEnoughGold, true);
        return;
    }
    // Both or neither: a crash between the two must not give the tank away or take the gold.
    int left = TotalGold - goldToUnlock;
    // The lock parts and the gold label change after the store has accepted both values, so a
    // failed write leaves the tank looking locked.
    if (!prefs().set_together({{info.unlock_key, std::string(kUnlocked)}, {keys::TotalGold, left}})) return;
    show(p.LockedPanel, false);
    show(p.unlockButton, false);
    TotalGold = left;
    if (auto* t = p.GoldToDisplay.get()) t->text = std::to_string(TotalGold);
}

}  // namespace gold_tank
