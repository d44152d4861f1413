// What the two pro-tank indicators (BHTUnlock, DBTUnlock) share: on start, the tank is shown
// as available (its lock panel and its get-tokens button hidden) while the player owns at
// least one pro token.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"

class ProTankIndicator : public Component {
public:
    int proTokens = 0;  // as read on start
    Ref<SceneObject> lockedPanel;
    Ref<SceneObject> unlockButton;

    void on_start() override { CheckProTokens(); }
    // Reads "ProTokens" (default 0) into `proTokens`; with one or more hides the panel, then the button.
    void CheckProTokens();
};

// Scene-file settings and operation of a pro-tank indicator.
template <class T>
void register_pro_tank_indicator(TypeBuilder<T>& type) {
    type.setting("lockedPanel", &T::lockedPanel)
        .setting("unlockButton", &T::unlockButton)
        .operation("CheckProTokens", &T::CheckProTokens);
}
