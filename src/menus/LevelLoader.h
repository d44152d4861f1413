// The loader scene: waits half a second of game time, then loads the stored map
// asynchronously while the slider shows the progress.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/ui/widgets.h"

class LevelLoader : public Component {
public:
    Ref<Slider> slider;
    int map = 3;
    float c = 0.5f;
    int d = 1;

    void on_start() override;
    void on_update() override;
    Routine LoadMap();
};
