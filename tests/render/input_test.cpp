// Device input through the real SDL event queue of an offscreen window: touches, mouse,
// keys and typing reach the sticks and the widgets.
#include "platform/input/input.h"

#include <SDL.h>

#include "platform/input/touch_cancels.h"

#include "platform/render/virtual_joystick.h"
#include "platform/ui/widgets.h"
#include "render_fixture.h"

namespace {

class ClickCounter : public Component {
public:
    int hits = 0;
    std::vector<std::string> texts;
    void Hit() { ++hits; }
    void Text(const std::string& t) { texts.push_back(t); }
};

}  // namespace

REGISTER_COMPONENT(ClickCounter, type) {
    type.operation("Hit", &ClickCounter::Hit).operation("Text", &ClickCounter::Text);
}

namespace {

Binding bind(ClickCounter& c, const char* op) {
    Binding b;
    b.target = c.ref<Component>();
    b.target_type = registry::find("ClickCounter");
    b.op = b.target_type->find_operation(op);
    b.call = std::string("ClickCounter.") + op;
    return b;
}

class InputTest : public RenderTest {
protected:
    // 640 x 360: the layout scale is 0.5.
    void SetUp() override {
        RenderTest::SetUp();
        start(640, 360);
        camera("Camera", {0, 5, -5}, {0, 0, 0});
        input::reset();
    }
    void finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x / 640.f;
        e.tfinger.y = y / 360.f;
        SDL_PushEvent(&e);
    }
    void mouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        SDL_PushEvent(&e);
    }
    void key(Uint32 type, SDL_Keycode k, SDL_Scancode sc) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = k;
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
    }
    void click(int x, int y) {
        mouse(SDL_MOUSEBUTTONDOWN, x, y);
        mouse(SDL_MOUSEBUTTONUP, x, y);
        eng->step_frame();
    }
    SceneObject& canvas() {
        auto& c = eng->create_object("Canvas");
        c.add_component<Canvas>();
        return c;
    }
    SceneObject& rect(const std::string& name, SceneObject& parent, Vec2 offset, Vec2 size) {
        auto& o = eng->create_object(name, &parent);
        auto& r = o.add_component<UiRect>();
        r.anchor_min = r.anchor_max = {0, 0};
        r.pivot = {0, 0};
        r.offset = offset;
        r.size = size;
        return o;
    }
};

}  // namespace

TEST_F(InputTest, TwoTouchesDriveBothSticksAtOnce) {
    auto& c = canvas();
    eng->create_object("Drive", &c).add_component<VirtualJoystick>().side = VirtualJoystick::Left;
    auto& fire = eng->create_object("Fire", &c).add_component<VirtualJoystick>();
    fire.side = VirtualJoystick::Right;
    // Scale 0.5: the drive base at (115, 245), the fire base at (525, 245), radius 55.
    eng->step_frame();
    finger(SDL_FINGERDOWN, 3, 115, 245);
    finger(SDL_FINGERDOWN, 4, 525, 245);
    finger(SDL_FINGERMOTION, 3, 115 + 55, 245);   // drive: full right
    finger(SDL_FINGERMOTION, 4, 525, 245 - 200);  // fire: up, far past the rim
    eng->step_frame();
    EXPECT_FLOAT_EQ(input::axis("Horizontal_2"), 1);
    EXPECT_NEAR(input::axis("Vertical_2"), 0, 1e-5f);
    EXPECT_NEAR(input::axis("Horizontal"), 0, 1e-5f);
    EXPECT_FLOAT_EQ(input::axis("Vertical"), 1);

    finger(SDL_FINGERUP, 3, 115 + 55, 245);
    eng->step_frame();
    EXPECT_EQ(input::axis("Horizontal_2"), 0);
    EXPECT_FLOAT_EQ(input::axis("Vertical"), 1);  // the other finger still holds the fire stick

    // The mouse takes the free drive stick; keys count while no pointer holds a stick.
    mouse(SDL_MOUSEBUTTONDOWN, 115, 245);
    mouse(SDL_MOUSEMOTION, 115, 245 + 55);
    eng->step_frame();
    EXPECT_FLOAT_EQ(input::axis("Vertical_2"), -1);
    mouse(SDL_MOUSEBUTTONUP, 115, 245 + 55);
    finger(SDL_FINGERUP, 4, 525, 45);
    key(SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W);
    key(SDL_KEYDOWN, SDLK_LEFT, SDL_SCANCODE_LEFT);
    eng->step_frame();
    EXPECT_FLOAT_EQ(input::axis("Vertical_2"), 1);
    EXPECT_FLOAT_EQ(input::axis("Horizontal"), -1);
    key(SDL_KEYUP, SDLK_w, SDL_SCANCODE_W);
    eng->step_frame();
    EXPECT_EQ(input::axis("Vertical_2"), 0);

    // Automation holds an axis over every device.
    input::set_override("Horizontal", 0.5f);
    eng->step_frame();
    EXPECT_FLOAT_EQ(input::axis("Horizontal"), 0.5f);
}

TEST_F(InputTest, ClicksAndTouchesPressButtonsOnlyWhereTheyAreShown) {
    auto& counter = eng->create_object("Target").add_component<ClickCounter>();
    auto& c = canvas();
    eng->create_object("Drive", &c).add_component<VirtualJoystick>();
    // A button over the drive stick's half: it takes the touch, the stick does not.
    auto& b = rect("Fire", c, {100, 100}, {200, 200}).add_component<Button>();  // x 50..150, y 210..310
    b.on_click.push_back(bind(counter, "Hit"));
    auto& panel = rect("Pause", c, {400, 100}, {400, 400});  // x 200..400, y 110..310
    panel.add_component<Panel>();
    auto& inner = rect("Resume", panel, {100, 100}, {200, 200}).add_component<Button>();  // x 250..350, y 160..260
    inner.on_click.push_back(bind(counter, "Hit"));
    panel.set_active(false);
    eng->step_frame();

    click(100, 260);
    EXPECT_EQ(counter.hits, 1);
    EXPECT_EQ(input::axis("Horizontal_2"), 0);
    click(300, 210);  // where the hidden panel's button would be
    EXPECT_EQ(counter.hits, 1);

    panel.set_active(true);
    eng->step_frame();
    click(300, 210);
    EXPECT_EQ(counter.hits, 2);
    // Down on the button, up elsewhere: no press.
    mouse(SDL_MOUSEBUTTONDOWN, 300, 210);
    mouse(SDL_MOUSEBUTTONUP, 600, 20);
    eng->step_frame();
    EXPECT_EQ(counter.hits, 2);
    // A touch works like a click.
    finger(SDL_FINGERDOWN, 9, 100, 260);
    finger(SDL_FINGERUP, 9, 100, 260);
    eng->step_frame();
    EXPECT_EQ(counter.hits, 3);
}

// A browser cancels a touch that the system takes over (a scroll, a gesture) and SDL passes
// the cancel on as a lift: the touch lets go of the button and the stick and presses nothing.
TEST_F(InputTest, ACancelledTouchPressesNothingAndLetsGoOfTheStick) {
    auto& counter = eng->create_object("Target").add_component<ClickCounter>();
    auto& c = canvas();
    eng->create_object("Drive", &c).add_component<VirtualJoystick>().side = VirtualJoystick::Left;
    auto& b = rect("Play", c, {400, 500}, {100, 60}).add_component<Button>();  // x 200..250, y 80..110
    b.on_click.push_back(bind(counter, "Hit"));
    eng->step_frame();

    finger(SDL_FINGERDOWN, 5, 225, 95);
    finger(SDL_FINGERDOWN, 6, 115, 245);
    finger(SDL_FINGERMOTION, 6, 115, 245 - 55);  // the drive stick full up
    eng->step_frame();
    EXPECT_FLOAT_EQ(input::axis("Vertical_2"), 1);
    input::note_touch_cancelled(5);
    input::note_touch_cancelled(6);
    finger(SDL_FINGERUP, 5, 225, 95);
    finger(SDL_FINGERUP, 6, 115, 245 - 55);
    eng->step_frame();
    EXPECT_EQ(counter.hits, 0) << "the cancelled touch on the button";
    EXPECT_EQ(input::axis("Vertical_2"), 0) << "the stick the other held";

    // The cancel was of those touches only: the next one with the same id is a tap again.
    finger(SDL_FINGERDOWN, 5, 225, 95);
    finger(SDL_FINGERUP, 5, 225, 95);
    eng->step_frame();
    EXPECT_EQ(counter.hits, 1);
}

TEST_F(InputTest, TypingIntoAFieldFiresItsBindings) {
    auto& counter = eng->create_object("Target").add_component<ClickCounter>();
    auto& c = canvas();
    auto& f = rect("Name", c, {100, 100}, {500, 80}).add_component<InputField>();  // x 50..300, y 270..310
    f.max_length = 6;
    f.on_value_changed.push_back(bind(counter, "Text"));
    f.on_end_edit.push_back(bind(counter, "Hit"));
    eng->step_frame();

    click(150, 290);
    EXPECT_TRUE(f.focused);
    eng->step_frame();
    SDL_Event t{};
    t.type = SDL_TEXTINPUT;
    std::snprintf(t.text.text, sizeof t.text.text, "Tanker99");
    SDL_PushEvent(&t);
    eng->step_frame();
    eng->step_frame();
    EXPECT_EQ(f.text, "Tanker") << "the field's length holds";
    ASSERT_FALSE(counter.texts.empty());
    EXPECT_EQ(counter.texts.back(), "Tanker");
    EXPECT_EQ(counter.hits, 0);

    // Keys typed into the field do not drive the tank.
    key(SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W);
    eng->step_frame();
    key(SDL_KEYUP, SDLK_w, SDL_SCANCODE_W);
    EXPECT_EQ(input::axis("Vertical_2"), 0);

    // Enter ends the edit.
    key(SDL_KEYDOWN, SDLK_RETURN, SDL_SCANCODE_RETURN);
    eng->step_frame();
    key(SDL_KEYUP, SDLK_RETURN, SDL_SCANCODE_RETURN);
    eng->step_frame();
    EXPECT_FALSE(f.focused);
    EXPECT_EQ(counter.hits, 1);

    // Clicking elsewhere ends an edit too.
    click(150, 290);
    EXPECT_TRUE(f.focused);
    click(600, 20);
    EXPECT_FALSE(f.focused);
    EXPECT_EQ(counter.hits, 2);
}

TEST_F(InputTest, F3TogglesTheFrameTimeOverlay) {
    EXPECT_FALSE(renderer->overlay_shown());
    key(SDL_KEYDOWN, SDLK_F3, SDL_SCANCODE_F3);
    key(SDL_KEYUP, SDLK_F3, SDL_SCANCODE_F3);
    eng->step_frame();
    EXPECT_TRUE(renderer->overlay_shown());
    Picture p = shot("overlay.png");
    int light = 0;
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 300; ++x)
            if (p.at(x, y).g > 200) ++light;
    EXPECT_GT(light, 100) << "no overlay text";
}
