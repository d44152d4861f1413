// Shows the double-barrel tank as available while the player owns a pro token.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/scene_object.h"

class DBTUnlock : public Component {
public:
    int proTokens = 0;
    Ref<SceneObject> lockedPanel;
    Ref<SceneObject> unlockButton;

    void on_start() override { CheckProTokens(); }
    void CheckProTokens();
};
