#include "menus/UnlockMap.h"

#include "core/prefs_keys.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void UnlockMap::on_start() {
    if (prefs().get_text(MapKey, kLocked) == kUnlocked)
        if (auto* p = LockedPanel.get()) p->set_active(false);
}

void UnlockMap::UnlockButton() {
    TotalGold = prefs().get_int(keys::TotalGold, 0);
    if (TotalGold < GoldRequired) {
        if (auto* n = NotEnoughgold.get()) n->set_active(true);
        return;
    }
    // The reduced gold, then the key, in one transaction: a crash between them must not take
    // the price without giving the map. A failure buys nothing and shows nothing bought.
    int left = TotalGold - GoldRequired;
    if (!prefs().set_together({{keys::TotalGold, left}, {MapKey, std::string(kUnlocked)}})) return;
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
