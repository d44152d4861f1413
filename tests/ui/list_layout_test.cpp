#include "platform/ui/list_layout.h"

#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/ui/layout.h"

// Entries of a list come and go; the ones shown fill rows from the top-left corner, and a
// hidden or removed one leaves no gap.
TEST(ListLayout, ShownEntriesFillRowsWithoutGaps) {
    logsink::set_echo(false);
    EngineOptions o;
    o.fixed_dt = 1.0f / 60;
    Engine eng(o);
    eng.clear_scene();
    auto& canvas = eng.create_object("Canvas");
    canvas.add_component<Canvas>();
    auto& list = eng.create_object("List", &canvas);
    auto& r = list.add_component<UiRect>();
    r.anchor_min = {0, 0};
    r.anchor_max = {1, 1};
    r.size = {0, 0};
    auto& layout = list.add_component<ListLayout>();
    layout.columns = 2;
    layout.spacing = 4;
    layout.padding = 8;
    std::vector<SceneObject*> entries;
    for (int i = 0; i < 5; ++i) {
        auto& e = eng.create_object("Entry" + std::to_string(i), &list);
        e.add_component<UiRect>().size = {100, 30};
        entries.push_back(&e);
    }
    entries[1]->set_active(false);
    eng.destroy(entries[3]);
    eng.step_frame();
    eng.step_frame();
    // The window is the reference size, so pixels are reference pixels (y down from the top).
    struct Want {
        int entry;
        float x, y;
    } wants[] = {{0, 8, 8}, {2, 112, 8}, {4, 8, 42}};
    for (auto& w : wants) {
        SCOPED_TRACE(w.entry);
        PixelRect p = ui::rect_of(*entries[size_t(w.entry)], 1280, 720);
        EXPECT_NEAR(p.x, w.x, 0.01f);
        EXPECT_NEAR(p.y, w.y, 0.01f);
        EXPECT_NEAR(p.w, 100, 0.01f);
    }
}
