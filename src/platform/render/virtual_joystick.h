// An on-screen joystick. The left one drives ("Horizontal_2"/"Vertical_2"), the right one
// fires and aims ("Horizontal"/"Vertical"); a touch or click in its half of the screen
// takes it. The base is drawn as a ring, or is the UI image `base` when one is given
// (the fire stick's base is the image whose fill the game sets); the knob is drawn over it.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/ref.h"
#include "platform/input/joystick.h"
#include "platform/ui/widgets.h"

class VirtualJoystick : public Component {
public:
    enum Side { Left = 0, Right = 1 };
    int side = Left;
    float radius = 110;       // reference pixels: the knob's travel
    float knob_radius = 45;   // reference pixels
    float dead_zone = 0.12f;  // fraction of the radius
    Vec2 position{230, 230};  // base centre in reference pixels in from its side's bottom corner
    Ref<Image> base;          // optional: the image that is the base (its rectangle places the stick)
    Color base_color{1, 1, 1, 0.25f};
    Color knob_color{1, 1, 1, 0.7f};

    input::Stick stick() const { return side == Left ? input::Stick::Drive : input::Stick::Fire; }
    // Where the stick is on a window of w x h pixels.
    input::StickLayout layout_for(float w, float h) const;
};
