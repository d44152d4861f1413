#include "platform/input/joystick.h"

#include <gtest/gtest.h>

#include "platform/input/input.h"

using input::JoystickPad;
using input::Stick;
using input::StickLayout;

namespace {
void expect_vec(Vec2 v, Vec2 want, float tol = 1e-4f) {
    EXPECT_NEAR(v.x, want.x, tol);
    EXPECT_NEAR(v.y, want.y, tol);
}

// A 1280x720 window: the drive stick in the left half, the fire stick in the right.
JoystickPad two_stick_pad() {
    JoystickPad p;
    p.set_layout(Stick::Drive, StickLayout{true, {230, 490}, 100, 0.1f, 0, 640});
    p.set_layout(Stick::Fire, StickLayout{true, {1050, 490}, 100, 0.1f, 640, 1280});
    return p;
}
}  // namespace

TEST(JoystickMapping, OffsetToStickValue) {
    struct Case {
        const char* name;
        Vec2 offset;  // window pixels, y down
        float dead_zone;
        Vec2 want;  // y up
    };
    const float r = 100;
    const Case cases[] = {
        {"centre", {0, 0}, 0.1f, {0, 0}},
        {"inside the dead zone", {9, 0}, 0.1f, {0, 0}},
        {"on the dead zone's edge", {0, -10}, 0.1f, {0, 0}},
        {"screen up is stick up", {0, -100}, 0.1f, {0, 1}},
        {"screen down is stick down", {0, 100}, 0.1f, {0, -1}},
        {"right", {100, 0}, 0.1f, {1, 0}},
        {"half way past the dead zone", {55, 0}, 0.1f, {0.5f, 0}},
        {"beyond the rim is clamped", {300, 0}, 0.1f, {1, 0}},
        {"diagonal beyond the rim stays on the unit circle", {-300, -300}, 0.1f, {-0.70711f, 0.70711f}},
        {"no dead zone is linear", {30, 40}, 0.f, {0.3f, -0.4f}},
        {"a dead zone of 1 gives nothing", {100, 0}, 1.f, {0, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_vec(input::stick_from_offset(c.offset, r, c.dead_zone), c.want);
    }
    expect_vec(input::stick_from_offset({50, 0}, 0, 0.1f), {0, 0});  // a zero radius is no stick
}

TEST(JoystickMapping, KeysAndGamepad) {
    expect_vec(input::stick_from_keys(false, false, false, false), {0, 0});
    expect_vec(input::stick_from_keys(false, true, false, false), {1, 0});
    expect_vec(input::stick_from_keys(true, false, false, true), {-0.70711f, 0.70711f});
    expect_vec(input::stick_from_keys(true, true, false, true), {0, 1});  // opposite keys cancel
    // Gamepad axes count y downwards.
    expect_vec(input::stick_from_gamepad(0, -32767, 0.1f), {0, 1});
    expect_vec(input::stick_from_gamepad(-32768, 0, 0.1f), {-1, 0});
    expect_vec(input::stick_from_gamepad(2000, 2000, 0.1f), {0, 0});  // drift stays inside the dead zone
    EXPECT_LE(glm::length(input::stick_from_gamepad(32767, 32767, 0.1f)), 1.0001f);
}

TEST(JoystickPadTest, TwoTouchesAtOnceDriveBothSticks) {
    JoystickPad p = two_stick_pad();
    EXPECT_TRUE(p.pointer_down(7, {230, 490}));   // left half: drive
    EXPECT_TRUE(p.pointer_down(9, {1050, 490}));  // right half: fire
    p.pointer_move(7, {330, 490});                // full right
    p.pointer_move(9, {1050, 390});               // full up
    expect_vec(p.value(Stick::Drive), {1, 0});
    expect_vec(p.value(Stick::Fire), {0, 1});

    // A third finger on the held left stick changes nothing; moving it does nothing either.
    EXPECT_FALSE(p.pointer_down(11, {100, 600}));
    p.pointer_move(11, {100, 100});
    expect_vec(p.value(Stick::Drive), {1, 0});

    // The drive finger slides into the right half: it keeps the drive stick (clamped).
    p.pointer_move(7, {900, 490});
    expect_vec(p.value(Stick::Drive), {1, 0});
    expect_vec(p.knob(Stick::Drive), {330, 490});

    p.pointer_up(9);
    expect_vec(p.value(Stick::Fire), {0, 0});
    expect_vec(p.value(Stick::Drive), {1, 0});
    EXPECT_TRUE(p.pointer_down(11, {1100, 490}));  // the free stick can be taken again
    EXPECT_TRUE(p.held(Stick::Fire));

    p.write_axes();
    EXPECT_FLOAT_EQ(input::axis("Horizontal_2"), 1);
    EXPECT_FLOAT_EQ(input::axis("Vertical_2"), 0);
    EXPECT_NEAR(input::axis("Horizontal"), (50 - 10) / 90.f, 1e-4f);
}

TEST(JoystickPadTest, SourcesInOrderAndScriptOverrides) {
    JoystickPad p = two_stick_pad();
    p.set_gamepad(Stick::Drive, {0, -1});
    expect_vec(p.value(Stick::Drive), {0, -1});
    p.set_key(input::Key::W, true);  // keys over the gamepad
    expect_vec(p.value(Stick::Drive), {0, 1});
    p.set_key(input::Key::Right, true);  // arrows are the fire stick
    expect_vec(p.value(Stick::Fire), {1, 0});
    p.pointer_down(input::kMousePointer, {230, 590});  // the mouse over both
    expect_vec(p.value(Stick::Drive), {0, -1});

    p.write_axes();
    EXPECT_FLOAT_EQ(input::axis("Vertical_2"), -1);
    input::set_override("Vertical_2", 0.25f);  // automation holds the axis
    p.write_axes();
    EXPECT_FLOAT_EQ(input::axis("Vertical_2"), 0.25f);
    input::clear_overrides();
    EXPECT_FLOAT_EQ(input::axis("Vertical_2"), -1);

    // A stick that is no longer on screen lets go of its pointer; keys still count.
    p.set_layout(Stick::Drive, StickLayout{});
    EXPECT_FALSE(p.held(Stick::Drive));
    expect_vec(p.value(Stick::Drive), {0, 1});
    EXPECT_FALSE(p.pointer_down(3, {100, 100}));
    p.release_all();
    expect_vec(p.value(Stick::Drive), {0, 0});
    expect_vec(p.value(Stick::Fire), {0, 0});
}

TEST(InputAxes, DeviceValuesAreClampedAndUnknownAxesAreZero) {
    EXPECT_EQ(input::axis("Nothing"), 0);
    input::set_device_axis("Horizontal", 3);
    EXPECT_EQ(input::axis("Horizontal"), 1);
    input::set_override("Horizontal", -7);
    EXPECT_EQ(input::axis("Horizontal"), -1);
    input::reset();
    EXPECT_EQ(input::axis("Horizontal"), 0);
}
