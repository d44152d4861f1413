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
    if (auto* p = LockedPanel.get()) p->set_active(false);
    TotalGold -= GoldRequired;
    if (auto* t = GoldAmountText.get()) t->text = std::to_string(TotalGold);
    // The reduced gold goes first, then the key.
    prefs().set_int(keys::TotalGold, TotalGold);
    prefs().set_text(MapKey, kUnlocked);
}

REGISTER_COMPONENT(UnlockMap, type) {
    type.setting("GoldRequired", &UnlockMap::GoldRequired)
        .setting("LockedPanel", &UnlockMap::LockedPanel)
        .setting("NotEnoughgold", &UnlockMap::NotEnoughgold)
        .setting("MapKey", &UnlockMap::MapKey)
        .setting("GoldAmountText", &UnlockMap::GoldAmountText)
        .operation("UnlockButton", &UnlockMap::UnlockButton);
}
