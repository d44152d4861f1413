#include "platform/ui/layout.h"

#include <gtest/gtest.h>

#include "ui/ui_fixture.h"

namespace {

class LayoutTest : public UiTest {
protected:
    SceneObject& canvas(const std::string& name, int sort = 0) {
        auto& o = eng->create_object(name);
        o.add_component<Canvas>().sort_order = sort;
        return o;
    }
    SceneObject& widget(const std::string& name, SceneObject& parent, Vec2 amin, Vec2 amax, Vec2 pivot, Vec2 offset,
                        Vec2 size) {
        auto& o = eng->create_object(name, &parent);
        auto& r = o.add_component<UiRect>();
        r.anchor_min = amin;
        r.anchor_max = amax;
        r.pivot = pivot;
        r.offset = offset;
        r.size = size;
        return o;
    }
};

void expect_rect(const PixelRect& r, float x, float y, float w, float h) {
    EXPECT_NEAR(r.x, x, 0.01f);
    EXPECT_NEAR(r.y, y, 0.01f);
    EXPECT_NEAR(r.w, w, 0.01f);
    EXPECT_NEAR(r.h, h, 0.01f);
}

}  // namespace

// Widgets keep their corners and proportions: the same scene at 1280x720 and at a wide
// 2400x1080, where the scale is 1.5 (by height).
TEST_F(LayoutTest, AnchoredRectanglesAtTwoWindowSizes) {
    auto& c = canvas("HUD");
    // Bottom-left joystick base: 220x220 whose centre sits 200 right of and 200 above the corner.
    auto& stick = widget("Stick", c, {0, 0}, {0, 0}, {0.5f, 0.5f}, {200, 200}, {220, 220});
    // Top-right score, pivot at its own top-right corner, 20 in from both edges.
    auto& score = widget("Score", c, {1, 1}, {1, 1}, {1, 1}, {-20, -20}, {300, 50});
    // A bar stretched across the top, 10 in on the sides, 40 high.
    auto& bar = widget("Bar", c, {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {-20, 40});
    // A child in the bar's right half.
    auto& half = widget("Half", bar, {0.5f, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    // No UiRect: the parent's rectangle.
    auto& plain = eng->create_object("Plain", &score);

    struct Size {
        float w, h, s;
    };
    for (Size sz : {Size{1280, 720, 1}, Size{2400, 1080, 1.5f}}) {
        SCOPED_TRACE(testing::Message() << sz.w << "x" << sz.h);
        float s = sz.s;
        EXPECT_FLOAT_EQ(ui::scale_for(sz.w, sz.h), s);
        expect_rect(ui::rect_of(c, sz.w, sz.h), 0, 0, sz.w, sz.h);
        expect_rect(ui::rect_of(stick, sz.w, sz.h), 200 * s - 110 * s, sz.h - 200 * s - 110 * s, 220 * s, 220 * s);
        expect_rect(ui::rect_of(score, sz.w, sz.h), sz.w - 20 * s - 300 * s, 20 * s, 300 * s, 50 * s);
        expect_rect(ui::rect_of(plain, sz.w, sz.h), sz.w - 20 * s - 300 * s, 20 * s, 300 * s, 50 * s);
        float bar_w = sz.w - 20 * s;
        expect_rect(ui::rect_of(bar, sz.w, sz.h), 10 * s, 0, bar_w, 40 * s);
        expect_rect(ui::rect_of(half, sz.w, sz.h), 10 * s + bar_w / 2, 0, bar_w / 2, 40 * s);
    }
}

TEST_F(LayoutTest, WorldCanvasLaysOutInItsOwnPixels) {
    auto& enemy = eng->create_object("Enemy");
    auto& wc = eng->create_object("HealthCanvas", &enemy);
    wc.add_component<Canvas>().mode = Canvas::World;
    auto& bar = widget("Bar", wc, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-10, -10});
    // No UiRect on the canvas: world_size (2 x 0.3) at 100 pixels a unit.
    Vec2 px = ui::world_canvas_pixels(*wc.get_component<Canvas>());
    EXPECT_NEAR(px.x, 200, 1e-3f);
    EXPECT_NEAR(px.y, 30, 1e-3f);
    // The window size plays no part.
    expect_rect(ui::rect_of(bar, 1280, 720), 5, 5, 190, 20);
    expect_rect(ui::rect_of(bar, 2400, 1080), 5, 5, 190, 20);
    EXPECT_TRUE(ui::world_canvases().size() == 1 && ui::screen_canvases().empty());
}

TEST_F(LayoutTest, HiddenPanelsButtonsTakeNoClicks) {
    auto& c = canvas("Canvas");
    auto& under = widget("Under", c, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 200});
    auto& under_button = under.add_component<Button>();
    auto& panel = widget("Pause", c, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    panel.add_component<Panel>();
    auto& resume = widget("Resume", panel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 80});
    auto& resume_button = resume.add_component<Button>();

    const float x = 640, y = 360;  // the centre: both buttons are there
    panel.set_active(false);
    EXPECT_EQ(ui::button_at(x, y, 1280, 720), &under_button) << "the hidden panel's button took the click";
    EXPECT_FALSE(ui::button_at(10, 10, 1280, 720));

    panel.set_active(true);
    EXPECT_EQ(ui::button_at(x, y, 1280, 720), &resume_button);
    // A shown panel blocks the button below it even where its own buttons are not.
    EXPECT_EQ(ui::button_at(x + 150, y, 1280, 720), nullptr);
    EXPECT_TRUE(ui::ui_takes_point(10, 10, 1280, 720));

    panel.get_component<Panel>()->block_input = false;
    EXPECT_EQ(ui::button_at(x + 150, y, 1280, 720), &under_button);
    EXPECT_FALSE(ui::ui_takes_point(10, 10, 1280, 720));

    // Hiding the button's own object, disabling it or making it not interactable.
    resume_button.interactable = false;
    EXPECT_EQ(ui::button_at(x, y, 1280, 720), &under_button);
    resume_button.interactable = true;
    resume_button.set_enabled(false);
    EXPECT_EQ(ui::button_at(x, y, 1280, 720), &under_button);
    resume_button.set_enabled(true);
    resume.set_active(false);
    EXPECT_EQ(ui::button_at(x, y, 1280, 720), &under_button);
}

TEST_F(LayoutTest, TopmostWidgetTakesThePoint) {
    auto& low = canvas("Low", 0);
    auto& high = canvas("High", 5);  // created later... and sorted above anyway
    auto& late = canvas("Late", 0);  // same order as Low, later in the scene: above Low
    auto& a = widget("A", low, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100}).add_component<Button>();
    auto& b = widget("B", late, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100}).add_component<Button>();
    auto& h = widget("H", high, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {30, 0}, {40, 40}).add_component<Button>();
    auto& first = widget("First", late, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 100}).add_component<Button>();
    auto& second = widget("Second", late, {0, 0}, {0, 0}, {0, 0}, {50, 0}, {100, 100});
    auto& field = second.add_component<InputField>();

    EXPECT_EQ(ui::button_at(640, 360, 1280, 720), &b);
    EXPECT_EQ(ui::button_at(670, 360, 1280, 720), &h);
    late.set_active(false);
    EXPECT_EQ(ui::button_at(640, 360, 1280, 720), &a);
    late.set_active(true);
    late.get_component<Canvas>()->set_enabled(false);  // a disabled canvas is not there
    EXPECT_EQ(ui::button_at(640, 360, 1280, 720), &a);
    late.get_component<Canvas>()->set_enabled(true);

    // Later siblings over earlier ones: the field covers the right part of First.
    EXPECT_EQ(ui::button_at(20, 700, 1280, 720), &first);
    EXPECT_EQ(ui::button_at(80, 700, 1280, 720), nullptr);
    EXPECT_EQ(ui::input_field_at(80, 700, 1280, 720), &field);
}

TEST_F(LayoutTest, ScreenSizeDefaultsToTheReference) {
    EXPECT_EQ(ui::screen_size(), Vec2(1280, 720));
    ui::set_screen_size(1920, 1080);
    EXPECT_EQ(ui::screen_size(), Vec2(1920, 1080));
}

// In CSS pixels (the browser) the scale is held at 0.5 to 1: a short phone keeps controls of
// a finger's size, a tablet no giant ones. A notch's margin moves everything anchored to its
// side, touches included, and no margin takes more than a quarter of the window.
TEST_F(LayoutTest, ScaleLimitsAndSafeAreaMargins) {
    auto& c = canvas("HUD");
    auto& pause = widget("Pause", c, {1, 1}, {1, 1}, {1, 1}, {-24, -24}, {100, 88});
    pause.add_component<Button>();
    auto& back = widget("Back", c, {0, 0}, {0, 0}, {0, 0}, {24, 24}, {200, 88});

    struct Case {
        float w, h, scale;
    };
    ui::set_scale_limits(0.5f, 1.0f);
    for (Case k : {Case{640, 360, 0.5f}, {844, 390, 390 / 720.f}, {568, 320, 0.5f}, {1024, 768, 1.0f}, {1920, 1080, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << k.w << "x" << k.h);
        EXPECT_FLOAT_EQ(ui::scale_for(k.w, k.h), k.scale);
        EXPECT_GE(ui::rect_of(pause, k.w, k.h).h, 44.f);
    }
    ui::set_scale_limits(0, 1e9f);
    EXPECT_FLOAT_EQ(ui::scale_for(2340, 1080), 1.5f) << "unlimited by default";

    // A landscape notch on the left (47 px) and the home bar's 21 px at the bottom.
    ui::set_safe_area(47, 0, 47, 21);
    expect_rect(ui::rect_of(c, 1280, 720), 47, 0, 1280 - 94, 720 - 21);
    expect_rect(ui::rect_of(back, 1280, 720), 47 + 24, 720 - 21 - 24 - 88, 200, 88);
    expect_rect(ui::rect_of(pause, 1280, 720), 1280 - 47 - 24 - 100, 24, 100, 88);
    EXPECT_EQ(ui::button_at(1280 - 47 - 30, 30, 1280, 720), pause.get_component<Button>());
    EXPECT_EQ(ui::button_at(1280 - 30, 30, 1280, 720), nullptr) << "the notch's margin takes no touch for the button";
    ui::set_safe_area(900, 0, 0, 0);
    expect_rect(ui::screen_area(1280, 720), 320, 0, 960, 720);
    ui::set_safe_area(0, 0, 0, 0);
}
