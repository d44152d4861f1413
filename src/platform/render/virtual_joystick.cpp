/*
 * Works out where an on-screen stick sits and which half of the window it answers to, and
 * registers the component's settings by name.
 */
#include "platform/render/virtual_joystick.h"

#include <algorithm>

#include "platform/engine/registry.h"
#include "platform/ui/layout.h"

input::StickLayout VirtualJoystick::layout_for(float w, float h) const {
    input::StickLayout l;
    l.shown = true;
    l.dead_zone = dead_zone;
    float s = ui::scale_for(w, h);
    if (side == Left) {
        l.region_x0 = 0;
        l.region_x1 = w * 0.5f;
    } else {
        l.region_x0 = w * 0.5f;
        l.region_x1 = w;
    }
    // An active base image decides centre and radius, so `position` and `radius` count only
    // without one.
    if (Image* img = base.get(); img && img->object().active_in_hierarchy()) {
        PixelRect r = ui::rect_of(img->object(), w, h);
        l.centre = {r.x + r.w * 0.5f, r.y + r.h * 0.5f};
        l.radius = std::max(1.f, std::min(r.w, r.h) * 0.5f);
        return l;
    }
    PixelRect area = ui::screen_area(w, h);  // clear of a notch
    // `position` is measured inwards from the stick's own side: at scale 0.5, 230 becomes 115, so
    // in an area 1920 wide starting at 0 the right stick is centred at 1805.
    float x = side == Left ? area.x + position.x * s : area.x + area.w - position.x * s;
    l.centre = {x, area.y + area.h - position.y * s};
    l.radius = std::max(1.f, radius * s);
    return l;
}

REGISTER_COMPONENT(VirtualJoystick, type) {
    type.setting_enum("side", &VirtualJoystick::side,
                      {{"left", VirtualJoystick::Left}, {"right", VirtualJoystick::Right}})
        .setting("radius", &VirtualJoystick::radius)
        .setting("knob_radius", &VirtualJoystick::knob_radius)
        .setting("dead_zone", &VirtualJoystick::dead_zone)
        .setting("position", &VirtualJoystick::position)
        .setting("base", &VirtualJoystick::base)
        .setting("base_color", &VirtualJoystick::base_color)
        .setting("knob_color", &VirtualJoystick::knob_color);
}
