/*
 * Turns pointer offsets, keys and gamepad axes into stick vectors and picks one source for each
 * stick. The pad's input methods only store state; value() derives the result when asked, and
 * write_axes() publishes it. Pointer and gamepad input go through shape_stick(), while keys skip
 * it, being zero or of length 1 already. Pixels have y down and stick values y up, so the sign
 * flips on the way in and back again in knob().
 */
#include "platform/input/joystick.h"

#include <cmath>

#include "platform/input/input.h"

namespace input {

Vec2 shape_stick(Vec2 v, float dead_zone) {
    float len = glm::length(v);
    // Written as a negation so that a NaN length gives zero as well.
    if (!(len > 0)) return {0, 0};
    if (dead_zone < 0) dead_zone = 0;
    // A dead zone of 1 would divide by zero below.
    if (dead_zone >= 1) return {0, 0};
    if (len <= dead_zone) return {0, 0};
    float clamped = len > 1 ? 1 : len;
    // With a dead zone of 0.2, a length of 0.6 becomes 0.4 / 0.8 = 0.5; the direction is kept.
    float shaped = (clamped - dead_zone) / (1 - dead_zone);
    return v / len * shaped;
}

Vec2 stick_from_offset(Vec2 offset_px, float radius_px, float dead_zone) {
    if (!(radius_px > 0)) return {0, 0};
    return shape_stick(Vec2(offset_px.x, -offset_px.y) / radius_px, dead_zone);
}

Vec2 stick_from_keys(bool left, bool right, bool down, bool up) {
    // Opposite keys cancel to 0; right and up give (1, 1), scaled to about (0.71, 0.71).
    Vec2 v{float(right) - float(left), float(up) - float(down)};
    float len = glm::length(v);
    return len > 0 ? v / len : v;
}

Vec2 stick_from_gamepad(int16_t raw_x, int16_t raw_y, float dead_zone) {
    // -32768 would reach slightly past 1; the clamp in shape_stick takes care of it.
    return shape_stick(Vec2(float(raw_x) / 32767.f, -float(raw_y) / 32767.f), dead_zone);
}

const char* axis_x_of(Stick s) { return s == Stick::Drive ? kAxisDriveX : kAxisFireX; }
const char* axis_y_of(Stick s) { return s == Stick::Drive ? kAxisDriveZ : kAxisFireZ; }

void JoystickPad::set_layout(Stick s, const StickLayout& layout) {
    Slot& sl = slot(s);
    sl.layout = layout;
    if (!layout.shown) sl.pointer = {};
}

bool JoystickPad::pointer_down(int64_t id, Vec2 px) {
    for (auto& sl : slots_)
        if (sl.pointer.has_value && sl.pointer.id == id) return true;  // already holding one
    for (auto& sl : slots_) {
        if (!sl.layout.shown || sl.pointer.has_value) continue;
        // Only x is tested, so any height counts. Where regions overlap, the Drive slot is tried
        // first.
        if (px.x >= sl.layout.region_x0 && px.x < sl.layout.region_x1) {
            sl.pointer = {true, id, px};
            return true;
        }
    }
    return false;
}

void JoystickPad::pointer_move(int64_t id, Vec2 px) {
    // The region is not tested again: a finger may slide out of it and still hold its stick.
    for (auto& sl : slots_)
        if (sl.pointer.has_value && sl.pointer.id == id) sl.pointer.px = px;
}

void JoystickPad::pointer_up(int64_t id) {
    for (auto& sl : slots_)
        if (sl.pointer.has_value && sl.pointer.id == id) sl.pointer = {};
}

void JoystickPad::set_key(Key k, bool down) { keys_[int(k)] = down; }

void JoystickPad::set_gamepad(Stick s, Vec2 value) { slot(s).gamepad = value; }

void JoystickPad::release_all() {
    for (auto& sl : slots_) sl.pointer = {};
    keys_.fill(false);
    for (auto& sl : slots_) sl.gamepad = {0, 0};
}

Vec2 JoystickPad::key_value(Stick s) const {
    auto k = [this](Key key) { return keys_[int(key)]; };
    if (s == Stick::Drive) return stick_from_keys(k(Key::A), k(Key::D), k(Key::S), k(Key::W));
    return stick_from_keys(k(Key::Left), k(Key::Right), k(Key::Down), k(Key::Up));
}

Vec2 JoystickPad::value(Stick s) const {
    const Slot& sl = slot(s);
    // A pointer wins even while it rests in the dead zone and yields zero. Keys that cancel out,
    // however, let the gamepad through.
    if (sl.pointer.has_value)
        return stick_from_offset(sl.pointer.px - sl.layout.centre, sl.layout.radius, sl.layout.dead_zone);
    Vec2 k = key_value(s);
    if (k != Vec2(0, 0)) return k;
    return sl.gamepad;
}

Vec2 JoystickPad::knob(Stick s) const {
    const Slot& sl = slot(s);
    if (sl.pointer.has_value) {  // under the finger, held at the rim
        Vec2 d = sl.pointer.px - sl.layout.centre;
        float len = glm::length(d);
        // With radius 100, an offset of (150, 0) is scaled by 100/150 to (100, 0). The dead zone
        // is not applied, so the knob follows even small moves.
        if (len > sl.layout.radius && len > 0) d *= sl.layout.radius / len;
        return sl.layout.centre + d;
    }
    Vec2 v = value(s);
    return sl.layout.centre + Vec2(v.x, -v.y) * sl.layout.radius;
}

void JoystickPad::write_axes() const {
    for (int i = 0; i < kStickCount; ++i) {
        Vec2 v = value(Stick(i));
        set_device_axis(axis_x_of(Stick(i)), v.x);
        set_device_axis(axis_y_of(Stick(i)), v.y);
    }
}

JoystickPad& pad() {
    static JoystickPad p;
    return p;
}

}  // namespace input
