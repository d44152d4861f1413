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
    enum { Bought, NeedsPrerequisite, NotEnough } outcome = Bought;
    // Read, checked and written in one transaction: both writes or neither (a crash between
    // them must not give the tank away or take the gold), and no other process on the
    // profile can spend the same gold meanwhile.
    bool done = prefs().update([&]() -> std::vector<PreferenceStore::Write> {
        if (info.prerequisite_key) {
            before = prefs().get_text(info.prerequisite_key, prerequisite ? prerequisite->read_default : kLocked);
            if (prerequisite) prerequisite->field = before;
        }
        TotalGold = prefs().get_int(keys::TotalGold, 0);
        if (info.prerequisite_key && !unlocked(before)) outcome = NeedsPrerequisite;
        else if (TotalGold < goldToUnlock) outcome = NotEnough;
        if (outcome != Bought) return {};
        return {{info.unlock_key, std::string(kUnlocked)}, {keys::TotalGold, TotalGold - goldToUnlock}};
    });
    if (!done) return;
    if (outcome == NeedsPrerequisite) {
        if (p.Unlockprevioustankfirst) show(*p.Unlockprevioustankfirst, true);
        return;
    }
    if (outcome == NotEnough) {
        show(p.NotEnoughGold, true);
        return;
    }
    int left = TotalGold - goldToUnlock;
    show(p.LockedPanel, false);
    show(p.unlockButton, false);
    TotalGold = left;
    if (auto* t = p.GoldToDisplay.get()) t->text = std::to_string(TotalGold);
}

}  // namespace gold_tank
