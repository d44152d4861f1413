// Pointers over the interface, headless: what a finger, the mouse and a script's tap all
// go through. A press needs the same button under the pointer going down and coming up;
// panels stop touches; fields take the keyboard; what the interface leaves reaches the sticks.
#include "platform/input/pointers.h"

#include <gtest/gtest.h>

#include "platform/input/joystick.h"
#include "platform/ui/layout.h"
#include "ui/ui_fixture.h"

namespace {

class PointersTest : public UiTest {
protected:
    SceneObject* hud = nullptr;
    input::Pointers& p = input::pointers();

    void SetUp() override {
        UiTest::SetUp();
        ui::set_screen_size(1280, 720);
        hud = &eng->create_object("HUD");
        hud->add_component<Canvas>();
        // The left half drives, as on the battle screen.
        input::StickLayout drive;
        drive.shown = true;
        drive.centre = {200, 520};
        drive.region_x0 = 0;
        drive.region_x1 = 640;
        input::pad().set_layout(input::Stick::Drive, drive);
    }
    void TearDown() override {
        p.forget();
        p.on_edit_started = nullptr;
        p.on_edit_finished = nullptr;
        input::pad().release_all();
        input::pad().set_layout(input::Stick::Drive, {});
    }
    // A widget of w x h centred at (x, y) in window pixels (y down).
    SceneObject& widget(const std::string& name, float x, float y, float w, float h, SceneObject* parent = nullptr) {
        auto& o = eng->create_object(name, parent ? parent : hud);
        auto& r = o.add_component<UiRect>();
        r.anchor_min = r.anchor_max = {0, 0};
        r.offset = {x, 720 - y};
        r.size = {w, h};
        return o;
    }
};

}  // namespace

TEST_F(PointersTest, AButtonIsPressedOnlyWhenTheSamePointerGoesDownAndUpOnIt) {
    Button& a = widget("A", 300, 300, 100, 60).add_component<Button>();
    Button& b = widget("B", 500, 300, 100, 60).add_component<Button>();
    struct Case {
        const char* what;
        Vec2 down, up;
        Button* pressed;
    };
    for (Case c : {Case{"down and up on A", {300, 300}, {310, 290}, &a},
                   {"let go beside it", {300, 300}, {300, 400}, nullptr},
                   {"slid from A onto B", {300, 300}, {500, 300}, nullptr},
                   {"went down beside, up on B", {500, 400}, {500, 300}, nullptr}}) {
        SCOPED_TRACE(c.what);
        p.down(1, c.down);
        EXPECT_EQ(p.held_button(), ui::button_at(c.down.x, c.down.y, 1280, 720));
        EXPECT_EQ(p.up(1, c.up), c.pressed);
        EXPECT_EQ(p.held_button(), nullptr);
    }
    // Two fingers: each holds its own button.
    p.down(1, {300, 300});
    p.down(2, {500, 300});
    EXPECT_EQ(p.up(2, {500, 300}), &b);
    EXPECT_EQ(p.up(1, {300, 300}), &a);
    // Let go of without a press when the window loses focus.
    p.down(1, {300, 300});
    p.release_all();
    EXPECT_EQ(p.up(1, {300, 300}), nullptr);
    // A button that stops taking presses while held is not pressed.
    p.down(1, {300, 300});
    a.interactable = false;
    EXPECT_EQ(p.up(1, {300, 300}), nullptr);
}

TEST_F(PointersTest, AShownPanelStopsTouchesToTheButtonsAndTheStickBelow) {
    Button& under = widget("Under", 300, 500, 100, 60).add_component<Button>();
    SceneObject& menu = widget("Menu", 320, 360, 640, 720);
    menu.add_component<Panel>();
    p.down(1, {300, 500});
    EXPECT_EQ(p.up(1, {300, 500}), nullptr);
    EXPECT_FALSE(input::pad().held(input::Stick::Drive)) << "nor the stick";
    menu.set_active(false);
    p.down(1, {300, 500});
    EXPECT_EQ(p.up(1, {300, 500}), &under);
    p.down(1, {100, 300});
    EXPECT_TRUE(input::pad().held(input::Stick::Drive)) << "nothing there: the stick takes it";
    p.up(1, {100, 300});
    EXPECT_FALSE(input::pad().held(input::Stick::Drive));
}

TEST_F(PointersTest, ASliderFollowsThePointerThatHoldsIt) {
    Slider& s = widget("Volume", 640, 100, 200, 20).add_component<Slider>();
    p.down(3, {590, 100});  // a quarter across
    EXPECT_NEAR(s.value, 0.25f, 1e-4f);
    p.move(3, {1000, 300});  // off its end and below it: still held, clamped
    EXPECT_FLOAT_EQ(s.value, 1);
    p.move(4, {540, 100});  // another pointer does not move it
    EXPECT_FLOAT_EQ(s.value, 1);
    p.up(3, {1000, 300});
    p.move(3, {640, 100});
    EXPECT_FLOAT_EQ(s.value, 1) << "let go";
}

TEST_F(PointersTest, AFieldTakesTheKeyboardUntilATouchElsewhereOrItGoesAway) {
    InputField& f = widget("Name", 640, 200, 300, 50).add_component<InputField>();
    std::vector<PixelRect> keyboards;
    int keyboards_closed = 0;
    p.on_edit_started = [&](const PixelRect& r) { keyboards.push_back(r); };
    p.on_edit_finished = [&] { ++keyboards_closed; };
    input::pad().set_key(input::Key::W, true);

    p.down(1, {640, 200});
    p.up(1, {640, 200});
    EXPECT_EQ(p.editing(), &f);
    EXPECT_TRUE(f.focused);
    EXPECT_TRUE(p.take_focus_request());
    EXPECT_FALSE(p.take_focus_request()) << "once";
    ASSERT_EQ(keyboards.size(), 1u);
    EXPECT_FLOAT_EQ(keyboards[0].x, 490);
    EXPECT_FLOAT_EQ(keyboards[0].w, 300);
    EXPECT_FLOAT_EQ(input::pad().value(input::Stick::Drive).y, 0) << "held keys let go while typing";

    p.down(1, {640, 200});  // again on the same field: still the one edit
    EXPECT_EQ(keyboards.size(), 1u);
    p.down(1, {100, 600});  // elsewhere: the edit ends
    EXPECT_EQ(p.editing(), nullptr);
    EXPECT_FALSE(f.focused) << "its edit ended";
    EXPECT_EQ(keyboards_closed, 1);
    p.up(1, {100, 600});

    // A field hidden while edited ends its edit at the next check.
    p.down(2, {640, 200});
    f.object().set_active(false);
    EXPECT_TRUE(f.focused);
    p.check_editing();
    EXPECT_EQ(p.editing(), nullptr);
    EXPECT_FALSE(f.focused);
    // A scene going away forgets the edit without ending it.
    f.object().set_active(true);
    p.down(2, {640, 200});
    p.forget();
    EXPECT_EQ(p.editing(), nullptr);
    EXPECT_TRUE(f.focused) << "not ended: nothing fires while the scene unloads";
    EXPECT_EQ(keyboards_closed, 3);
}
