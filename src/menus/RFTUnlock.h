// Sells the rapid-fire tank for gold; the first tank of the chain.
#pragma once
#include <string>

#include "menus/gold_tank_purchase.h"
#include "platform/engine/component.h"

class RFTUnlock : public Component {
public:
    static constexpr TankKind kTank = TankKind::RapidFireTank;  // its key and prerequisite: the catalogue's

    Ref<SceneObject> unlockButton;
    Ref<SceneObject> LockedPanel;
    std::string isUnlocked;
    int goldToUnlock = 0;
    int TotalGold = 0;
    Ref<TextLabel> GoldToDisplay;
    Ref<SceneObject> NotEnoughGold;

    void on_start() override { UnlockCheck(); }
    void UnlockCheck();
    void unlockTank();

private:
    gold_tank::Parts parts() { return {unlockButton, LockedPanel, GoldToDisplay, NotEnoughGold, nullptr}; }
};
