// A camera: what a view of the scene looks like and where on the window it goes. Several
// cameras draw in depth order (lower first); one with a viewport in a corner, drawn after
// the main view, makes a minimap. The camera looks along its object's forward axis.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/math.h"

class Camera : public Component {
public:
    enum Projection { Perspective = 0, Orthographic = 1 };
    enum Clear { ClearColor = 0, ClearDepth = 1 };
    int projection = Perspective;
    float field_of_view = 60;  // degrees, vertical
    float near_plane = 0.3f;
    float far_plane = 1000;
    float ortho_size = 10;  // orthographic: half the view's height in world units
    Color clear_color{0.45f, 0.6f, 0.75f, 1};
    int clear = ClearColor;        // ClearDepth keeps what earlier cameras drew
    Vec2 viewport_position{0, 0};  // fractions of the window from its bottom-left corner
    Vec2 viewport_size{1, 1};
    int depth = 0;
    bool is_main = false;  // the scene's main camera (see main_camera())

    Mat4 view_matrix() const;
    Mat4 projection_matrix(float aspect) const;

    // The scene's main camera: the active camera marked is_main; failing that, the active
    // camera that fills the window with the lowest depth; failing that, any active camera.
    static Camera* main_camera();
};
