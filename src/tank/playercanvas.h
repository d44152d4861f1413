// The offline tank's overlay canvas: keeps its offset from the tank, taken on start, and
// turns to face the camera.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"

class playercanvas : public Component {
public:
    Ref<SceneObject> player;
    Ref<SceneObject> playerCam;

    void on_start() override;
    void on_late_update() override;

private:
    Vec3 offset{0, 0, 0};
};
