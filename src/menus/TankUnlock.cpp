/*
 * Registers the unlock component and its five presets for scene files, makes the one a kind calls
 * for, and reads and writes the player's purchases in the preference store. On start the catalogue
 * row's availability picks the check to run, and a check that passes hides the lock panel and the
 * button. A purchase enters through the unlockTank operation, decides its outcome inside the
 * store's transaction and touches the scene only once that has succeeded. The text and number
 * fields are copies of the last read; decisions go by a fresh one.
 */
#include "menus/TankUnlock.h"

#include <optional>

#include "core/prefs_keys.h"
#include "platform/prefs/preference_store.h"

namespace {

// A reference with no object behind it is passed over, so an unlock works without its optional
// parts.
void show(const Ref<SceneObject>& o, bool on) {
    if (auto* p = o.get()) p->set_active(on);
}

// The settings a scene gives an unlock of this availability (all of them when the kind is
// left to the scene): a gold tank's purchase parts, a pro tank's panel and button.
template <class T>
void describe(TypeBuilder<T>& type, std::optional<TankKind> preset) {
    type.setting("kind", &T::kind);
    // With no preset the kind is known only once a scene sets it, so both branches below must
    // register; a preset passes only the branch of its own availability.
    auto rule = [&](Availability a) { return !preset || tank_info(*preset).availability == a; };
    type.setting("unlockButton", &T::unlockButton);
    if (rule(Availability::Gold)) {
        type.setting("LockedPanel", &T::LockedPanel)
            .setting("goldToUnlock", &T::goldToUnlock, {0, 1e9, "gold"})
            .setting("GoldToDisplay", &T::GoldToDisplay)
            .setting("NotEnoughGold", &T::NotEnoughGold)
            .operation("UnlockCheck", &T::UnlockCheck)
            .operation("unlockTank", &T::unlockTank);
        // A tank with no prerequisite key cannot be refused for one, so its preset has no such
        // notice to set.
        if (!preset || !tank_info(*preset).prerequisite_key.empty())
            type.setting("Unlockprevioustankfirst", &T::Unlockprevioustankfirst);
    }
    if (rule(Availability::Pro)) {
        // The pro tanks' scenes name their panel in lower case.
        if (preset) type.setting("lockedPanel", &T::LockedPanel);
        type.operation("CheckProTokens", &T::CheckProTokens);
    }
}

}  // namespace

REGISTER_COMPONENT(TankUnlock, type) { describe(type, std::nullopt); }
REGISTER_COMPONENT(RFTUnlock, type) { describe(type, RFTUnlock::kKind); }
REGISTER_COMPONENT(OSOFTUnlock, type) { describe(type, OSOFTUnlock::kKind); }
REGISTER_COMPONENT(MLTUnlock, type) { describe(type, MLTUnlock::kKind); }
REGISTER_COMPONENT(DBTUnlock, type) { describe(type, DBTUnlock::kKind); }
REGISTER_COMPONENT(BHTUnlock, type) { describe(type, BHTUnlock::kKind); }

namespace {

template <class... Presets>
std::shared_ptr<TankUnlock> preset_or_plain(TankKind kind) {
    // The fold tries the presets in order and keeps the first match, since a pointer already set
    // blocks the later ones. For DoubleBarrelTank the first three leave it null and DBTUnlock
    // fills it.
    std::shared_ptr<TankUnlock> made;
    ((made = !made && Presets::kKind == kind ? std::make_shared<Presets>() : made), ...);
    return made ? made : std::make_shared<TankUnlock>(kind);
}

}  // namespace

std::shared_ptr<TankUnlock> make_tank_unlock(TankKind kind) {
    return preset_or_plain<RFTUnlock, OSOFTUnlock, MLTUnlock, DBTUnlock, BHTUnlock>(kind);
}

std::function<void(TankKind&, const ResolveContext&)> SettingCodec<TankKind>::parse(const Json& j,
                                                                                    const ParseContext& ctx) {
    if (!j.is_string()) ctx.fail("expected the text of a tank kind");
    // The row index is cast straight to the kind, so the catalogue's rows must stand in the order
    // of the enum.
    for (int i = 0; i < tank_count(); ++i)
        if (tank_catalogue()[size_t(i)].text == j.get<std::string>())
            return [k = TankKind(i)](TankKind& out, const ResolveContext&) { out = k; };
    ctx.fail("unknown tank kind \"" + j.get<std::string>() + "\"");
}

void TankUnlock::on_start() {
    switch (tank_info(kind).availability) {
    case Availability::Gold: UnlockCheck(); break;
    case Availability::Pro: CheckProTokens(); break;
    case Availability::Always: break;
    }
}

void TankUnlock::UnlockCheck() {
    // A key not stored yet reads as kLocked, which leaves the panel and button as the scene set
    // them.
    isUnlocked = prefs().get_text(tank_info(kind).unlock_key, kLocked);
    if (is_unlocked(isUnlocked)) {
        show(LockedPanel, false);
        show(unlockButton, false);
    }
}

void TankUnlock::unlockTank() {
    const TankInfo& info = tank_info(kind);
    if (info.availability != Availability::Gold) return;
    const bool chained = !info.prerequisite_key.empty();
    enum { Bought, NeedsPrerequisite, NotEnough } outcome = Bought;
    // Read, checked and written in one transaction: both writes or neither (a crash between
    // them must not give the tank away or take the gold), and no other process on the
    // profile can spend the same gold meanwhile.
    bool done = prefs().update([&]() -> std::vector<PreferenceStore::Write> {
        if (chained) prerequisiteCheck = prefs().get_text(info.prerequisite_key, info.prerequisite_default);
        TotalGold = prefs().get_int(keys::TotalGold, 0);
        // The prerequisite wins when both tests would fail, so one notice shows at a time. A price
        // equal to the gold passes: 300 buys at 300, 299 does not.
        if (chained && !is_unlocked(prerequisiteCheck)) outcome = NeedsPrerequisite;
        else if (TotalGold < goldToUnlock) outcome = NotEnough;
        if (outcome != Bought) return {};
        return {{info.unlock_key, std::string(kUnlocked)}, {keys::TotalGold, TotalGold - goldToUnlock}};
    });
    if (!done) return;
    if (outcome == NeedsPrerequisite) {
        show(Unlockprevioustankfirst, true);
        return;
    }
    if (outcome == NotEnough) {
        show(NotEnoughGold, true);
        return;
    }
    show(LockedPanel, false);
    show(unlockButton, false);
    // The field still holds the gold from before the purchase: with 500 read and a price of 300,
    // the store was given 200 and the field follows here.
    TotalGold -= goldToUnlock;
    if (auto* t = GoldToDisplay.get()) t->text = std::to_string(TotalGold);
}

void TankUnlock::CheckProTokens() {
    // Owning a token is enough; this check spends none.
    proTokens = prefs().get_int(keys::ProTokens, 0);
    if (proTokens >= 1) {
        show(LockedPanel, false);
        show(unlockButton, false);
    }
}
