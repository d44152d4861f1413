// The body of the two gold-tank unlocks that sell a tank only once the tank before it in the
// chain is bought: OSOFTUnlock and MLTUnlock, one class under each name. Each names its tank
// (kTank), the field of its own name that keeps the prerequisite's text as read at the
// purchase (prerequisiteCheck()), and that read's default (kPrerequisiteDefault).
#pragma once
#include <string>

#include "menus/gold_tank_purchase.h"
#include "platform/engine/component.h"

template <class Self>
class ChainedTankUnlock : public Component {
public:
    Ref<SceneObject> unlockButton;
    Ref<SceneObject> LockedPanel;
    std::string isUnlocked;
    int goldToUnlock = 0;
    int TotalGold = 0;
    Ref<TextLabel> GoldToDisplay;
    Ref<SceneObject> NotEnoughGold;
    Ref<SceneObject> Unlockprevioustankfirst;

    void on_start() override { UnlockCheck(); }
    void UnlockCheck() { gold_tank::check(Self::kTank, isUnlocked, parts()); }
    void unlockTank() {
        gold_tank::PrerequisiteCheck before{static_cast<Self&>(*this).prerequisiteCheck(), Self::kPrerequisiteDefault};
        gold_tank::purchase(Self::kTank, &before, goldToUnlock, TotalGold, parts());
    }

private:
    gold_tank::Parts parts() {
        return {unlockButton, LockedPanel, GoldToDisplay, NotEnoughGold, &Unlockprevioustankfirst};
    }
};

// Scene-file settings and button operations of a chained unlock.
template <class T, class B>
void register_chained_unlock(B& type) {
    type.setting("unlockButton", &T::unlockButton)
        .setting("LockedPanel", &T::LockedPanel)
        .setting("goldToUnlock", &T::goldToUnlock)
        .setting("GoldToDisplay", &T::GoldToDisplay)
        .setting("NotEnoughGold", &T::NotEnoughGold)
        .setting("Unlockprevioustankfirst", &T::Unlockprevioustankfirst)
        .operation("UnlockCheck", &T::UnlockCheck)
        .operation("unlockTank", &T::unlockTank);
}
