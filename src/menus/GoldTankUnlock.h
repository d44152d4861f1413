// The three gold-tank unlocks, one body under their own names: RFTUnlock, first of the chain,
// on GoldTankUnlock; OSOFTUnlock and MLTUnlock, which sell their tank only once the tank
// before it is bought, on ChainedTankUnlock. Each names its tank (kTank); a chained one also
// names the field of its own name that keeps the prerequisite's text as read at the purchase
// (prerequisiteCheck()) and that read's default (kPrerequisiteDefault). The algorithm itself
// is gold_tank::check and gold_tank::purchase.
#pragma once
#include <string>

#include "menus/gold_tank_purchase.h"
#include "platform/engine/component.h"

template <class Self>
class GoldTankUnlock : public Component {
public:
    Ref<SceneObject> unlockButton;
    Ref<SceneObject> LockedPanel;
    std::string isUnlocked;
    int goldToUnlock = 0;
    int TotalGold = 0;
    Ref<TextLabel> GoldToDisplay;
    Ref<SceneObject> NotEnoughGold;

    void on_start() override { UnlockCheck(); }
    void UnlockCheck() { gold_tank::check(Self::kTank, isUnlocked, parts()); }
    void unlockTank() { gold_tank::purchase(Self::kTank, nullptr, goldToUnlock, TotalGold, parts()); }

protected:
    gold_tank::Parts parts(Ref<SceneObject>* Unlockprevioustankfirst = nullptr) {
        return {unlockButton, LockedPanel, GoldToDisplay, NotEnoughGold, Unlockprevioustankfirst};
    }
};

template <class Self>
class ChainedTankUnlock : public GoldTankUnlock<Self> {
public:
    Ref<SceneObject> Unlockprevioustankfirst;

    // In place of the first tank's purchase: the tank before this one is tested first.
    void unlockTank() {
        gold_tank::PrerequisiteCheck before{static_cast<Self&>(*this).prerequisiteCheck(), Self::kPrerequisiteDefault};
        gold_tank::purchase(Self::kTank, &before, this->goldToUnlock, this->TotalGold,
                            this->parts(&Unlockprevioustankfirst));
    }
};

// Scene-file settings and button operations of a gold-tank unlock.
template <class T, class B>
void register_gold_tank_unlock(B& type) {
    type.setting("unlockButton", &T::unlockButton)
        .setting("LockedPanel", &T::LockedPanel)
        .setting("goldToUnlock", &T::goldToUnlock)
        .setting("GoldToDisplay", &T::GoldToDisplay)
        .setting("NotEnoughGold", &T::NotEnoughGold);
    if constexpr (requires { &T::Unlockprevioustankfirst; })
        type.setting("Unlockprevioustankfirst", &T::Unlockprevioustankfirst);
    type.operation("UnlockCheck", &T::UnlockCheck).operation("unlockTank", &T::unlockTank);
}
