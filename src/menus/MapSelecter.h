// The map selection (scene 7): stores the map for the next offline battle and shows the gold
// beside the maps' unlock components.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class MapSelecter : public Component {
public:
    Ref<TextLabel> GoldAmount;
    int TotalGold = 0;

    void on_start() override;
    void SelecTMap(int map);
    void Back();
};
