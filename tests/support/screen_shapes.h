// Screens checked at every shape a phone or tablet has in landscape, from 4:3 to 21:9: every
// control is tall enough for a finger (88 reference pixels: 44 CSS pixels on the shortest
// phone, 360 CSS pixels tall), every text readable (24: 12 CSS pixels), everything inside the
// window, and no two controls shown together overlap.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

namespace screen_shapes {

inline constexpr float kMinControl = 88;  // reference pixels
inline constexpr float kMinText = 24;
inline constexpr std::pair<float, float> kShapes[] = {{960, 720}, {1280, 720}, {1560, 720}, {1680, 720}, {2340, 1080}};

inline bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.x + b.w - 0.5f && b.x < a.x + a.w - 0.5f && a.y < b.y + b.h - 0.5f && b.y < a.y + a.h - 0.5f;
}

// Checks every shown control and text on the screen canvases at one window size.
inline void check_screen(const std::string& state, float w, float h) {
    SCOPED_TRACE(testing::Message() << state << " at " << w << "x" << h);
    struct Shown {
        std::string path;
        PixelRect r;
    };
    float scale = ui::scale_for(w, h);
    for (Canvas* c : ui::screen_canvases()) {
        std::vector<Shown> controls;
        std::function<void(const SceneObject&)> walk = [&](const SceneObject& o) {
            if (!o.active_in_hierarchy()) return;
            PixelRect r = ui::rect_of(o, w, h);
            bool control = o.get_component<Button>() || o.get_component<InputField>();
            if (control) {
                EXPECT_GE(r.h / scale, kMinControl - 0.01f) << o.path() << " is too short for a finger";
                EXPECT_GE(r.w / scale, kMinControl - 0.01f) << o.path() << " is too narrow for a finger";
                // One under a lock panel's own button is out of reach, not in the way.
                if (ui::object_at(r.x + r.w / 2, r.y + r.h / 2, w, h) == &o) controls.push_back({o.path(), r});
            }
            if (control || o.get_component<TextLabel>()) {
                EXPECT_TRUE(r.x >= -0.5f && r.y >= -0.5f && r.x + r.w <= w + 0.5f && r.y + r.h <= h + 0.5f)
                    << o.path() << " leaves the window: " << r.x << "," << r.y << " " << r.w << "x" << r.h;
            }
            if (auto* t = o.get_component<TextLabel>(); t && !t->text.empty()) {
                EXPECT_GE(t->font_size, kMinText) << o.path() << " \"" << t->text << "\" is too small to read";
            }
            for (auto& k : o.children()) walk(*k);
        };
        walk(c->object());
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t k = i + 1; k < controls.size(); ++k)
                EXPECT_FALSE(overlap(controls[i].r, controls[k].r)) << controls[i].path << " overlaps " << controls[k].path;
    }
}

inline void check_all_shapes(const std::string& state) {
    for (auto [w, h] : kShapes) check_screen(state, w, h);
}

}  // namespace screen_shapes
