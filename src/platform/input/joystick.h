// The two virtual sticks: pure mapping from touches, mouse, keys and gamepad to stick values,
// and the pad that tracks which pointer holds which stick. Device events (device_events.h)
// and pointers the interface leaves (pointers.h) feed it, the renderer sets where the
// on-screen sticks sit; the pad writes the named axes.
#pragma once
#include <array>
#include <cstdint>

#include "platform/engine/math.h"

namespace input {

// The knob's offset from the base centre in window pixels (y down) as a stick value (y up):
// clamped to the unit circle; inside `dead_zone` (a fraction of the radius) it is 0, beyond
// it the length grows from 0 at the dead zone's edge to 1 at the rim, so there is no jump.
Vec2 stick_from_offset(Vec2 offset_px, float radius_px, float dead_zone);
// The same shaping for a value already in stick units (y up), e.g. a gamepad stick.
Vec2 shape_stick(Vec2 v, float dead_zone);
// Four direction keys as a stick value; diagonals have length 1.
Vec2 stick_from_keys(bool left, bool right, bool down, bool up);
// A gamepad stick's raw axes (-32768..32767, y down) as a stick value.
Vec2 stick_from_gamepad(int16_t raw_x, int16_t raw_y, float dead_zone);

enum class Stick { Drive = 0, Fire = 1 };
inline constexpr int kStickCount = 2;
// The axis names a stick writes: drive "Horizontal_2"/"Vertical_2", fire "Horizontal"/"Vertical".
const char* axis_x_of(Stick s);
const char* axis_y_of(Stick s);

enum class Key { W, A, S, D, Left, Right, Up, Down, Count };

// Where an on-screen stick sits, in window pixels. A pointer that goes down inside
// [region_x0, region_x1) takes the stick when no other pointer holds it.
struct StickLayout {
    bool shown = false;
    Vec2 centre{0, 0};
    float radius = 100;
    float dead_zone = 0.1f;
    float region_x0 = 0, region_x1 = 0;
};

inline constexpr int64_t kMousePointer = -1;

class JoystickPad {
public:
    // A stick that is no longer shown lets go of its pointer.
    void set_layout(Stick s, const StickLayout& layout);
    const StickLayout& layout(Stick s) const { return slot(s).layout; }

    // Returns whether a stick took the pointer.
    bool pointer_down(int64_t id, Vec2 px);
    void pointer_move(int64_t id, Vec2 px);
    void pointer_up(int64_t id);
    void set_key(Key k, bool down);
    void set_gamepad(Stick s, Vec2 value);  // in stick units, y up, already shaped
    void release_all();

    // The stick's value: the pointer holding it, else its keys, else the gamepad.
    Vec2 value(Stick s) const;
    bool held(Stick s) const { return slot(s).pointer.has_value; }
    // The knob's centre in window pixels (the base centre when nothing holds it).
    Vec2 knob(Stick s) const;

    // Writes both sticks to the named device axes.
    void write_axes() const;

private:
    struct Pointer {
        bool has_value = false;
        int64_t id = 0;
        Vec2 px{0, 0};
    };
    struct Slot {
        StickLayout layout;
        Pointer pointer;
        Vec2 gamepad{0, 0};
    };
    Slot& slot(Stick s) { return slots_[int(s)]; }
    const Slot& slot(Stick s) const { return slots_[int(s)]; }
    Vec2 key_value(Stick s) const;

    std::array<Slot, kStickCount> slots_{};
    std::array<bool, int(Key::Count)> keys_{};
};

// The process's pad (device events and pointers feed it; tests may use their own).
JoystickPad& pad();

}  // namespace input
