#include "menus/UnlockMap.h"

#include "core/prefs_keys.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void UnlockMap::on_start() {
    if (prefs().get_text(MapKey, kLocked) == kUnlocked)
        if (auto* p = LockedPanel.get()) p->set_active(false);
}

void UnlockMap::UnlockButton() {
    // The gold is read, checked and reduced, and the key written, in one transaction: a crash
    // between them must not take the price without giving the map, and no other process on
    // the profile can spend the same gold meanwhile. A failure buys nothing and shows nothing.
    bool enough = false;
    bool done = prefs().update([&]() -> std::vector<PreferenceStore::Write> {
        TotalGold = prefs().get_int(keys::TotalGold, 0);
        enough = TotalGold >= GoldRequired;
        if (!enough) return {};
        return {{keys::TotalGold, TotalGold - GoldRequired}, {MapKey, std::string(kUnlocked)}};
    });
    if (!done) return;
    if (!enough) {
        if (auto* n = NotEnoughgold.get()) n->set_active(true);
        return;
    }
    int left = TotalGold - GoldRequired;
    if (auto* p = LockedPanel.get()) p->set_active(false);
    TotalGold = left;
    if (auto* t = GoldAmountText.get()) t->text = std::to_string(TotalGold);
}

REGISTER_COMPONENT(UnlockMap, type) {
    type.setting("GoldRequired", &UnlockMap::GoldRequired)
        .setting("LockedPanel", &UnlockMap::LockedPanel)
        .setting("NotEnoughgold", &UnlockMap::NotEnoughgold)
        .setting("MapKey", &UnlockMap::MapKey)
        .setting("GoldAmountText", &UnlockMap::GoldAmountText)
        .operation("UnlockButton", &UnlockMap::UnlockButton);
}
