// Sells one map for gold; one instance per map card of the map selection.
#pragma once
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/widgets.h"

class UnlockMap : public Component {
public:
    int TotalGold = 0;
    int GoldRequired = 0;
    Ref<SceneObject> LockedPanel;
    Ref<SceneObject> NotEnoughgold;
    std::string MapKey;
    Ref<TextLabel> GoldAmountText;

    void on_start() override;
    void UnlockButton();
};
