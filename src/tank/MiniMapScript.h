// Keeps the minimap camera at a fixed offset from the tank, taken on start; its rotation
// is never touched, so the map does not turn with the tank.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"

class MiniMapScript : public Component {
public:
    Ref<SceneObject> player;

    void on_start() override;
    void on_late_update() override;

private:
    Vec3 offset{0, 0, 0};
};
