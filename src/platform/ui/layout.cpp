/*
 * Turns widget trees into window-pixel rectangles and finds what a point touches. Both rest on
 * child_rect, which resolves one object inside its parent's rectangle: rect_of applies it down a
 * single ancestor chain, hit_node while it walks a whole canvas tree. For screen canvases both
 * start from the same screen_area and scale_for, so a widget is hit where rect_of places it. Scale
 * limits, safe margins and the window size are state shared by the whole file, but rectangles and
 * hit tests take the window size as arguments and do not read g_screen.
 */
#include "platform/ui/layout.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/ui/scroll_list.h"

namespace ui {
namespace {

Vec2 g_screen{kReferenceWidth, kReferenceHeight};
float g_min_scale = 0, g_max_scale = 1e9f;
float g_safe[4] = {0, 0, 0, 0};  // left, top, right, bottom

const Canvas* canvas_above(const SceneObject& o) {
    for (const SceneObject* p = &o; p; p = p->parent())
        if (auto* c = p->get_component<Canvas>()) return c;
    return nullptr;
}

// Starts at the parent because canvas_above also looks at the object it is given; started at `o`,
// each canvas would count as nested in itself.
bool inside_other_canvas(const SceneObject& o) { return o.parent() && canvas_above(*o.parent()) != nullptr; }

std::vector<Canvas*> root_canvases(int mode) {
    std::vector<Canvas*> out;
    if (!Engine::exists()) return out;
    for (auto* c : Engine::instance().find_components<Canvas>())
        if (c->enabled() && c->mode == mode && !inside_other_canvas(c->object())) out.push_back(c);
    // find_components walks the scene in order, so a stable sort keeps later canvases on top.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sort_order < b->sort_order; });
    return out;
}

struct Hit {
    Button* button = nullptr;
    InputField* field = nullptr;
    Slider* slider = nullptr;
    // Set for every hit. The searches stop on this alone, so a blocking panel ends them though the
    // three pointers above stay null.
    const SceneObject* taker = nullptr;  // the widget or blocking panel topmost here
};

// Topmost first: later children over earlier ones, children over their parent.
Hit hit_node(const SceneObject& o, const PixelRect& parent, float scale, float x, float y) {
    if (!o.active_self() || o.destroy_requested()) return {};
    PixelRect r = child_rect(o, parent, scale);
    // A scroll list's entries are touched only where they show, inside it.
    if (o.get_component<ScrollList>() && !r.contains(x, y)) return {};
    auto& kids = o.children();
    // Children are tried before this object's own rectangle is checked, so a child that sticks out
    // of its parent can still be hit.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        Hit h = hit_node(**it, r, scale, x, y);
        if (h.taker) return h;
    }
    if (!r.contains(x, y)) return {};
    // A disabled or non-interactable button does not take the point; the checks below, then the
    // objects behind, still get their chance.
    if (auto* b = o.get_component<Button>(); b && b->enabled() && b->interactable) return {b, nullptr, nullptr, &o};
    if (auto* f = o.get_component<InputField>(); f && f->enabled()) return {nullptr, f, nullptr, &o};
    if (auto* s = o.get_component<Slider>(); s && s->enabled()) return {nullptr, nullptr, s, &o};
    if (auto* p = o.get_component<Panel>(); p && p->enabled() && p->block_input) return {nullptr, nullptr, nullptr, &o};
    return {};
}

Hit hit_test(float x, float y, float w, float h) {
    auto canvases = screen_canvases();
    float scale = scale_for(w, h);
    PixelRect window = screen_area(w, h);
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        Hit hit = hit_node((*it)->object(), window, scale, x, y);
        if (hit.taker) return hit;
    }
    return {};
}

}  // namespace

float scale_for(float /*window_w*/, float window_h) {
    // A 1080-pixel-high window gives 1080 / 720 = 1.5 before the limits; a height of zero gives 1.
    float s = window_h > 0 ? window_h / kReferenceHeight : 1.f;
    return std::clamp(s, g_min_scale, g_max_scale);
}

void set_scale_limits(float min_scale, float max_scale) {
    g_min_scale = min_scale;
    // std::clamp needs its low bound no greater than its high one, so a maximum below the minimum
    // is raised to it.
    g_max_scale = std::max(min_scale, max_scale);
}

PixelRect child_rect(const SceneObject& o, const PixelRect& parent, float scale) {
    if (auto* c = o.get_component<Canvas>()) {
        if (c->mode == Canvas::World) {
            Vec2 px = world_canvas_pixels(*c);
            return {0, 0, px.x, px.y};
        }
        return parent;  // a screen canvas covers what it is given (the window at the root)
    }
    auto* u = o.get_component<UiRect>();
    if (!u) return parent;
    // Anchors and offsets count y upwards from the parent's bottom edge; pixels count down.
    float w = (u->anchor_max.x - u->anchor_min.x) * parent.w + u->size.x * scale;
    float h = (u->anchor_max.y - u->anchor_min.y) * parent.h + u->size.y * scale;
    // The anchor point lies between the two anchors at the pivot's fraction: anchors 0 and 1 with
    // pivot 0.5 give the parent's middle.
    float ax = u->anchor_min.x + (u->anchor_max.x - u->anchor_min.x) * u->pivot.x;
    float ay = u->anchor_min.y + (u->anchor_max.y - u->anchor_min.y) * u->pivot.y;
    float pivot_x = parent.x + ax * parent.w + u->offset.x * scale;
    float pivot_y = parent.y + parent.h - ay * parent.h - u->offset.y * scale;
    // Example at scale 1 in a 1280 x 720 parent at the origin: both anchors and the pivot (0.5,
    // 0), offset (0, 20), size 200 x 50. The pivot lands at (640, 700), so the result is x 540, y
    // 650, its bottom edge 20 pixels above the parent's.
    return {pivot_x - u->pivot.x * w, pivot_y - (1 - u->pivot.y) * h, w, h};
}

PixelRect rect_of(const SceneObject& o, float window_w, float window_h) {
    const Canvas* c = canvas_above(o);
    float scale = (c && c->mode == Canvas::World) ? 1.f : scale_for(window_w, window_h);
    // The chain from the outermost ancestor down to `o`.
    std::vector<const SceneObject*> chain;
    for (const SceneObject* p = &o; p; p = p->parent()) chain.push_back(p);
    // For a world canvas this start value does not matter: child_rect replaces it with the
    // canvas's own pixels, so the result is relative to that canvas.
    PixelRect r = (c && c->mode == Canvas::World) ? PixelRect{0, 0, window_w, window_h} : screen_area(window_w, window_h);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) r = child_rect(**it, r, scale);
    return r;
}

std::vector<Canvas*> screen_canvases() { return root_canvases(Canvas::Screen); }
std::vector<Canvas*> world_canvases() { return root_canvases(Canvas::World); }

Vec2 world_canvas_pixels(const Canvas& c) {
    if (auto* u = c.object().get_component<UiRect>()) return u->size;
    return c.world_size * 100.f;
}

Button* button_at(float x, float y, float window_w, float window_h) {
    // Null when something else takes the point first, even with a button underneath.
    return hit_test(x, y, window_w, window_h).button;
}

InputField* input_field_at(float x, float y, float window_w, float window_h) {
    return hit_test(x, y, window_w, window_h).field;
}

Slider* slider_at(float x, float y, float window_w, float window_h) {
    return hit_test(x, y, window_w, window_h).slider;
}

const SceneObject* object_at(float x, float y, float window_w, float window_h) {
    return hit_test(x, y, window_w, window_h).taker;
}

bool ui_takes_point(float x, float y, float window_w, float window_h) {
    // Any taker counts, sliders included.
    return object_at(x, y, window_w, window_h) != nullptr;
}

void set_safe_area(float left, float top, float right, float bottom) {
    // A margin is at most a quarter of the window: the interface always has room.
    g_safe[0] = std::max(0.f, left);
    g_safe[1] = std::max(0.f, top);
    g_safe[2] = std::max(0.f, right);
    g_safe[3] = std::max(0.f, bottom);
}

PixelRect screen_area(float w, float h) {
    // The quarter limit is applied here, not when the margins are stored, so it follows the window
    // size: a left margin of 400 becomes 250 in a window 1000 wide. At least half of each
    // dimension is left.
    float l = std::min(g_safe[0], w / 4), t = std::min(g_safe[1], h / 4);
    float r = std::min(g_safe[2], w / 4), b = std::min(g_safe[3], h / 4);
    return {l, t, w - l - r, h - t - b};
}

void set_screen_size(float w, float h) { g_screen = {w, h}; }
Vec2 screen_size() { return g_screen; }

}  // namespace ui

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page's safe-area insets, in CSS pixels (the window's own).
extern "C" EMSCRIPTEN_KEEPALIVE void tb_safe_area(float left, float top, float right, float bottom) {
    ui::set_safe_area(left, top, right, bottom);
}
#endif
