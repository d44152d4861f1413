#include "platform/ui/scroll_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/input/pointers.h"
#include "platform/ui/layout.h"

// A list of twenty entries 56 high in a window 300 high: what a finger does to it. The window
// is the reference size, so pixels are reference pixels (y down from the top).
class ScrollListTest : public ::testing::Test {
protected:
    static constexpr float kTop = 100, kHeight = 300;
    Engine* eng = nullptr;
    ScrollList* list = nullptr;
    std::vector<SceneObject*> entries;
    std::vector<int> pressed;

    void SetUp() override {
        logsink::set_echo(false);
        EngineOptions o;
        o.fixed_dt = 1.0f / 60;
        engine_ = std::make_unique<Engine>(o);
        eng = engine_.get();
        eng->clear_scene();
        ui::set_screen_size(1280, 720);
        auto& canvas = eng->create_object("Canvas");
        canvas.add_component<Canvas>();
        auto& box = eng->create_object("List", &canvas);
        auto& r = box.add_component<UiRect>();
        r.anchor_min = r.anchor_max = {0, 1};
        r.pivot = {0, 1};
        r.offset = {40, -kTop};
        r.size = {400, kHeight};
        list = &box.add_component<ScrollList>();
        list->spacing = 4;
        list->padding = 8;
        for (int i = 0; i < 20; ++i) {
            auto& e = eng->create_object("Entry" + std::to_string(i), &box);
            e.add_component<UiRect>().size = {100, 56};
            e.add_component<Button>();
            entries.push_back(&e);
        }
        eng->step_frame();
    }
    void TearDown() override {
        input::pointers().forget();
        engine_.reset();
    }
    float top_of(int i) { return ui::rect_of(*entries[size_t(i)], 1280, 720).y; }
    // A finger down at y, moved by dy in steps, and lifted.
    void drag(float y, float dy) {
        auto& p = input::pointers();
        p.down(1, {200, y});
        for (int k = 1; k <= 10; ++k) p.move(1, {200, y + dy * float(k) / 10});
        if (Button* b = p.up(1, {200, y + dy}))
            for (size_t i = 0; i < entries.size(); ++i)
                if (&b->object() == entries[i]) pressed.push_back(int(i));
        eng->step_frame();
    }

private:
    std::unique_ptr<Engine> engine_;
};

TEST_F(ScrollListTest, EntriesStackFromTheTopAsWideAsTheList) {
    EXPECT_NEAR(top_of(0), kTop + 8, 0.01f);
    EXPECT_NEAR(top_of(1), kTop + 8 + 60, 0.01f);
    PixelRect r = ui::rect_of(*entries[0], 1280, 720);
    EXPECT_NEAR(r.x, 48, 0.01f);
    EXPECT_NEAR(r.w, 384, 0.01f);
    EXPECT_NEAR(list->content_height(), 8 + 20 * 56 + 19 * 4 + 8, 0.01f);
}

TEST_F(ScrollListTest, ADragScrollsWithoutPressingAndATapPresses) {
    drag(kTop + 200, -120);  // up: the entries follow the finger
    EXPECT_NEAR(list->scroll, 120, 0.01f);
    EXPECT_NEAR(top_of(0), kTop + 8 - 120, 0.01f);
    EXPECT_TRUE(pressed.empty());
    // A tap (a finger that moves less than the drag threshold) presses what it is on.
    float y = top_of(5) + 20;
    drag(y, 3);
    EXPECT_EQ(pressed, std::vector<int>{5});
}

TEST_F(ScrollListTest, ScrollingStopsAtBothEndsAndHiddenEntriesTakeNoTouch) {
    drag(kTop + 100, 150);  // down at the top: nothing above the first entry
    EXPECT_EQ(list->scroll, 0);
    for (int k = 0; k < 10; ++k) drag(kTop + 280, -250);
    EXPECT_NEAR(list->scroll, list->max_scroll(), 0.01f);
    EXPECT_NEAR(top_of(19) + 56 + 8, kTop + kHeight, 0.01f);  // the last one shows whole
    pressed.clear();
    // Entry 0 lies above the list now: a tap where it would be lands outside the list.
    float y = top_of(0) + 20;
    ASSERT_LT(y, kTop);
    EXPECT_EQ(ui::button_at(200, y, 1280, 720), nullptr);
    // The list gets shorter: the scroll follows.
    for (int i = 4; i < 20; ++i) entries[size_t(i)]->set_active(false);
    eng->step_frame();
    EXPECT_EQ(list->scroll, 0);
}
