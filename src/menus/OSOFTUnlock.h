// Sells the one-shot tank for gold, once the rapid-fire tank is bought.
#pragma once
#include <string>

#include "menus/gold_tank_purchase.h"
#include "platform/engine/component.h"

class OSOFTUnlock : public Component {
public:
    static constexpr TankKind kTank = TankKind::OneShotOneKillTank;  // its key and prerequisite: the catalogue's

    Ref<SceneObject> unlockButton;
    Ref<SceneObject> LockedPanel;
    std::string isUnlocked;
    std::string RFTUnlockCheck;
    int goldToUnlock = 0;
    int TotalGold = 0;
    Ref<TextLabel> GoldToDisplay;
    Ref<SceneObject> NotEnoughGold;
    Ref<SceneObject> Unlockprevioustankfirst;

    void on_start() override { UnlockCheck(); }
    void UnlockCheck();
    void unlockTank();

private:
    gold_tank::Parts parts() {
        return {unlockButton, LockedPanel, GoldToDisplay, NotEnoughGold, &Unlockprevioustankfirst};
    }
};
