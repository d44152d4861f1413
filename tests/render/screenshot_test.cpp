#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "render_fixture.h"

namespace {
SceneObject& ui_object(Engine& e, const std::string& name, SceneObject& parent, Vec2 anchor, Vec2 pivot, Vec2 offset,
                       Vec2 size) {
    auto& o = e.create_object(name, &parent);
    auto& r = o.add_component<UiRect>();
    r.anchor_min = r.anchor_max = anchor;
    r.pivot = pivot;
    r.offset = offset;
    r.size = size;
    return o;
}
}  // namespace

// A box, a label, a half-filled image and a minimap camera in the top-right corner, drawn
// offscreen; every one of them is where it should be in the PNG.
TEST_F(RenderTest, SmallSceneLandsWhereItShould) {
    start(640, 360);
    auto& main = camera("Main", {0, 10, -10}, {0, 0, 0});
    main.clear_color = {0, 0, 0.5f, 1};
    main.is_main = true;
    mesh("RedBox", Primitive::Box, {0, 0, 0}, {1, 0, 0, 1}, true, {2, 2, 2});
    mesh("GreenBox", Primitive::Box, {5, 0, 0}, {0, 1, 0, 1}, true);  // world +X: the right of the screen

    auto& mini = camera("Minimap", {0, 30, 0}, {0, 0, 0});
    mini.object().set_rotation(euler_degrees({90, 0, 0}));  // straight down, +Z up the minimap
    mini.projection = Camera::Orthographic;
    mini.ortho_size = 8;
    mini.clear_color = {1, 0, 1, 1};
    mini.viewport_position = {0.75f, 0.75f};
    mini.viewport_size = {0.25f, 0.25f};
    mini.depth = 1;

    auto& canvas = eng->create_object("Canvas");
    canvas.add_component<Canvas>();
    // A white label with a black panel behind it, bottom-left.
    auto& label = ui_object(*eng, "Label", canvas, {0, 0}, {0, 0}, {20, 20}, {400, 120});
    label.add_component<Panel>().color = {0, 0, 0, 1};
    auto& t = label.add_component<TextLabel>();
    t.text = "<b>HEAVY</b>";
    t.rich = true;
    t.font_size = 100;
    // A yellow image filled to 0.5 from the left, bottom-right.
    auto& img_o = ui_object(*eng, "Ammo", canvas, {1, 0}, {1, 0}, {-20, 20}, {400, 120});
    auto& img = img_o.add_component<Image>();
    img.color = {1, 1, 0, 1};
    img.fill_amount = 0.5f;

    eng->step_frame();
    Picture p = shot("scene.png");
    ASSERT_EQ(p.w, 640);
    ASSERT_EQ(p.h, 360);

    // Main view: red box in the middle, green to its right, blue clear colour elsewhere.
    EXPECT_TRUE(near_color(p.at(320, 180), 255, 0, 0)) << "centre " << p.at(320, 180).r;
    bool green_right = false, green_left = false;
    for (int x = 0; x < 640; ++x) {
        if (near_color(p.at(x, 180), 0, 255, 0)) (x > 320 ? green_right : green_left) = true;
    }
    EXPECT_TRUE(green_right) << "world +X is not on the right of the screen";
    EXPECT_FALSE(green_left);
    EXPECT_TRUE(near_color(p.at(320, 120), 0, 0, 128));

    // Minimap: the top-right quarter (160 x 90), magenta clear, red box at its centre.
    EXPECT_TRUE(near_color(p.at(640 - 5, 5), 255, 0, 255));
    EXPECT_TRUE(near_color(p.at(480 + 80, 45), 255, 0, 0));
    EXPECT_TRUE(near_color(p.at(480 - 5, 5), 0, 0, 128)) << "the minimap spilled out of its corner";

    // Label (scale 0.5: 200 x 60 at 10 in from the bottom-left): white text on black.
    int white = 0, black = 0;
    for (int y = 360 - 70; y < 360 - 10; ++y)
        for (int x = 10; x < 210; ++x) {
            auto c = p.at(x, y);
            if (near_color(c, 255, 255, 255, 30)) ++white;
            if (near_color(c, 0, 0, 0, 10)) ++black;
        }
    EXPECT_GT(white, 300) << "no text drawn";
    EXPECT_GT(black, 3000);

    // Image: x 430..630, y 290..350; yellow on the left half only.
    EXPECT_TRUE(near_color(p.at(450, 320), 255, 255, 0));
    EXPECT_TRUE(near_color(p.at(520, 320), 255, 255, 0));
    EXPECT_TRUE(near_color(p.at(540, 320), 0, 0, 128));
    EXPECT_TRUE(near_color(p.at(620, 320), 0, 0, 128));
}

TEST(RenderHeadless, ScreenshotWithoutRendererSaysSo) {
    logsink::set_echo(false);
    EngineOptions o;
    Engine e(o);
    EXPECT_FALSE(save_screenshot(e, "/tmp/never-written.png"));
    EXPECT_TRUE(logsink::contains("headless, nothing is drawn"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/never-written.png"));
}

// After the graphics are rebuilt (a context lost and given back) the same scene, its text and
// its shadows draw the same picture: nothing is left pointing at the old context's objects.
TEST_F(RenderTest, RebuiltGraphicsDrawTheSamePicture) {
    start(320, 180);
    camera("Main", {0, 8, -8}, {0, 0, 0}).is_main = true;
    mesh("Box", Primitive::Box, {0, 0.5f, 0}, {0.9f, 0.2f, 0.1f, 1}, true, {2, 1, 2});
    mesh("Ground", Primitive::Plane, {0, 0, 0}, {0.3f, 0.6f, 0.3f, 1}, true, {10, 1, 10});
    auto& canvas = eng->create_object("Canvas");
    canvas.add_component<Canvas>();
    auto& label = ui_object(*eng, "Label", canvas, {0.5f, 1}, {0.5f, 1}, {0, -10}, {400, 80});
    label.add_component<TextLabel>().text = "Restored";
    eng->step_frame();
    Picture before = shot("before.png");
    renderer->rebuild_graphics();
    eng->step_frame();
    Picture after = shot("after.png");
    ASSERT_EQ(before.w, after.w);
    ASSERT_EQ(before.h, after.h);
    size_t differing = 0;
    for (size_t i = 0; i < before.rgba.size(); ++i)
        if (std::abs(int(before.rgba[i]) - int(after.rgba[i])) > 2) ++differing;
    EXPECT_EQ(differing, 0u);
}
