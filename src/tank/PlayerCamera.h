// The offline follow camera. It looks the tank up once, in its first late update, and then
// closes a tenth of the gap to the tank plus its offset every frame; its rotation is left
// as the scene set it.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"

class PlayerCamera : public Component {
public:
    Vec3 offset{0, 0, 0};  // camera position relative to the tank

    void on_late_update() override;

private:
    Ref<SceneObject> player;
    Vec3 desiredPosition{0, 0, 0};
    Vec3 smoothedPosition{0, 0, 0};
    int cd = 1;  // searches still to make
};

namespace followcam {
inline constexpr float kSmoothing = 0.1f;  // of the remaining gap per frame, whatever the frame time
// Moves `camera` one smoothing step towards `target` + `offset`; returns the new position.
Vec3 follow(SceneObject& camera, const SceneObject& target, Vec3 offset, Vec3& desired);
}  // namespace followcam
