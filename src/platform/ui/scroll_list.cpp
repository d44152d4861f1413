/*
 * Stacks the shown children from the top by rewriting their UiRects on each late update, after
 * holding `scroll` within its range. content_height must skip the same children and add the same
 * gaps as on_late_update, or the scroll range no longer matches the entries placed.
 */
#include "platform/ui/scroll_list.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

REGISTER_COMPONENT(ScrollList, type) {
    type.setting("spacing", &ScrollList::spacing, {0, 200, "pixels"})
        .setting("padding", &ScrollList::padding, {0, 200, "pixels"})
        .setting("scroll", &ScrollList::scroll, {0, 100000, "pixels"});
}

namespace {
bool shown(const SceneObject& child) { return child.active_self() && !child.destroy_requested(); }
}  // namespace

float ScrollList::content_height() const {
    // With the default padding 8 and spacing 6, three entries 40 tall take 8 + 40 + 6 + 40 + 6 +
    // 40 + 8 = 148.
    float h = padding;
    int n = 0;
    for (SceneObject* child : object().children()) {
        auto* r = child->get_component<UiRect>();
        if (!r || !shown(*child)) continue;
        h += (n++ ? spacing : 0) + r->size.y;
    }
    return h + padding;
}

float ScrollList::max_scroll() const {
    Vec2 ws = ui::screen_size();
    float scale = ui::scale_for(ws.x, ws.y);
    // rect_of answers in window pixels; dividing by the scale gives the reference pixels that
    // content_height counts in.
    float view = scale > 0 ? ui::rect_of(object(), ws.x, ws.y).h / scale : 0;
    return std::max(0.f, content_height() - view);
}

void ScrollList::scroll_by(float reference_px) { scroll = std::clamp(scroll + reference_px, 0.f, max_scroll()); }

void ScrollList::on_late_update() {
    scroll = std::clamp(scroll, 0.f, max_scroll());  // the list may have become shorter
    float y = padding;
    int n = 0;
    for (SceneObject* child : object().children()) {
        auto* r = child->get_component<UiRect>();
        if (!r || !shown(*child)) continue;
        if (n++) y += spacing;
        r->anchor_min = {0, 1};
        r->anchor_max = {1, 1};
        r->pivot = {0.5f, 1};
        // Offsets count upwards, so moving down is negative: an entry at y 54 with scroll 20 gets
        // -34, its top 34 below the list's.
        r->offset = {0, -(y - scroll)};
        // The anchors span the full width, so this is a difference, not a width: padding 8 leaves
        // 284 of 300.
        r->size.x = -2 * padding;
        y += r->size.y;
    }
}

namespace ui {

ScrollList* scroll_list_at(float x, float y, float window_w, float window_h) {
    if (!Engine::exists()) return nullptr;
    ScrollList* found = nullptr;
    for (auto* list : Engine::instance().find_components<ScrollList>()) {
        if (!list->enabled() || !list->object().active_in_hierarchy()) continue;
        if (rect_of(list->object(), window_w, window_h).contains(x, y)) found = list;
    }
    return found;
}

}  // namespace ui
