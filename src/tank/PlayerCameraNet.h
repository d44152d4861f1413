// The online follow camera: follows this peer's own tank, and looks for it again in every
// late update while there is none (before it spawns, after it is destroyed). It has no
// synchronized state and no messages.
#pragma once
#include <vector>

#include "platform/engine/ref.h"
#include "platform/net/net_component.h"

class PlayerCameraNet : public NetComponent {
public:
    Vec3 offset{0, 0, 0};

    void on_late_update() override;

private:
    Ref<SceneObject> player;
    std::vector<Ref<SceneObject>> checkForPlayers;
    Vec3 desiredPosition{0, 0, 0};
    Vec3 smoothedPosition{0, 0, 0};
};
