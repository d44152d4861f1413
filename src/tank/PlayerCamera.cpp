/*
 * Finds the tagged player, then eases the camera towards it in late update, keeping still when
 * there is no target.
 */
#include "tank/PlayerCamera.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(PlayerCamera, type) { type.setting("offset", &PlayerCamera::offset); }

namespace followcam {
Vec3 follow(SceneObject& camera, const SceneObject& target, Vec3 offset, Vec3& desired) {
    desired = target.position() + offset;
    // With a gap of 10 units, one call moves 1 and leaves 9.
    Vec3 smoothed = lerp(camera.position(), desired, kSmoothing);
    camera.set_position(smoothed);
    return smoothed;
}
}  // namespace followcam

void PlayerCamera::on_late_update() {
    // The count drops even when nothing is found, so a failed search is not repeated.
    if (cd > 0) {
        SceneObject* found = find_with_tag("Player");
        player = found ? found->ref() : Ref<SceneObject>();
        --cd;
    }
    SceneObject* target = player.get();
    if (!target) return;
    smoothedPosition = followcam::follow(object(), *target, offset, desiredPosition);
}
