/*
 * Turns a camera's object and settings into the view and projection matrices, and picks the main
 * camera among those the engine finds. The registration at the end ties setting names to the same
 * fields that these methods read.
 */
#include "platform/render/camera.h"

#include <glm/gtc/matrix_transform.hpp>

#include "platform/engine/engine.h"

Mat4 Camera::view_matrix() const {
    const SceneObject& o = object();
    // The object's scale is left out, so it cannot stretch the view.
    Mat4 world = glm::translate(Mat4(1), o.position()) * glm::mat4_cast(o.rotation());
    return glm::inverse(world);
}

Mat4 Camera::projection_matrix(float aspect) const {
    // Written as a negation so that NaN falls back to 1 too, as zero and negatives do.
    if (!(aspect > 0)) aspect = 1;
    // Left-handed: the view looks along +Z, as the world's forward.
    if (projection == Orthographic) {
        // With ortho_size 10 and aspect 1.5 the view is 20 units high and 30 wide.
        float h = ortho_size, w = ortho_size * aspect;
        return glm::orthoLH_NO(-w, w, -h, h, near_plane, far_plane);
    }
    return glm::perspectiveLH_NO(glm::radians(field_of_view), aspect, near_plane, far_plane);
}

Camera* Camera::main_camera() {
    if (!Engine::exists()) return nullptr;
    auto cams = Engine::instance().find_components<Camera>();
    Camera* full = nullptr;
    Camera* any = nullptr;
    for (Camera* c : cams) {
        if (!c->enabled()) continue;
        if (c->is_main) return c;
        if (!any) any = c;
        bool fills = c->viewport_size.x >= 1 && c->viewport_size.y >= 1;
        // The strict comparison keeps the camera found first when depths are equal.
        if (fills && (!full || c->depth < full->depth)) full = c;
    }
    return full ? full : any;
}

REGISTER_COMPONENT(Camera, type) {
    type.setting_enum("projection", &Camera::projection,
                      {{"perspective", Camera::Perspective}, {"orthographic", Camera::Orthographic}})
        .setting("field_of_view", &Camera::field_of_view)
        .setting("near", &Camera::near_plane)
        .setting("far", &Camera::far_plane)
        .setting("ortho_size", &Camera::ortho_size)
        .setting("clear_color", &Camera::clear_color)
        .setting_enum("clear", &Camera::clear, {{"color", Camera::ClearColor}, {"depth", Camera::ClearDepth}})
        .setting("viewport_position", &Camera::viewport_position)
        .setting("viewport_size", &Camera::viewport_size)
        .setting("depth", &Camera::depth)
        .setting("main", &Camera::is_main);
}
