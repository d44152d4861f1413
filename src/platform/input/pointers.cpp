#include "platform/input/pointers.h"

#include <cmath>

#include "platform/input/joystick.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/layout.h"

namespace input {
namespace {
// Whether a touch that `taker` takes lands on the list: on one of its entries, or on the
// list itself or a panel it lies on (nothing drawn over it).
bool on_or_around(const SceneObject* taker, const SceneObject& list) {
    if (!taker) return true;
    for (const SceneObject* o = taker; o; o = o->parent())
        if (o == &list) return true;
    for (const SceneObject* o = list.parent(); o; o = o->parent())
        if (o == taker) return true;
    return false;
}
}  // namespace

void Pointers::down(int64_t id, Vec2 p) {
    Vec2 ws = ui::screen_size();
    if (ScrollList* list = ui::scroll_list_at(p.x, p.y, ws.x, ws.y);
        list && on_or_around(ui::object_at(p.x, p.y, ws.x, ws.y), list->object()))
        scrolling_[id] = {list->ref<ScrollList>(), p.y, p.y, 0, false};
    InputField* field = ui::input_field_at(p.x, p.y, ws.x, ws.y);
    if (editing_ && editing_.get() != field) finish_edit();
    if (Button* b = ui::button_at(p.x, p.y, ws.x, ws.y)) {
        held_[id] = b->ref<Button>();  // pressed when let go over it
        return;
    }
    if (field) {
        start_edit(*field);
        return;
    }
    if (Slider* s = ui::slider_at(p.x, p.y, ws.x, ws.y)) {
        dragged_[id] = s->ref<Slider>();
        move(id, p);
        return;
    }
    if (ui::ui_takes_point(p.x, p.y, ws.x, ws.y)) return;  // a shown panel over the sticks
    pad().pointer_down(id, p);
}

void Pointers::move(int64_t id, Vec2 p) {
    if (auto it = scrolling_.find(id); it != scrolling_.end()) {
        Scrolling& s = it->second;
        Vec2 ws = ui::screen_size();
        float scale = ui::scale_for(ws.x, ws.y);
        float dy = p.y - s.last_y;
        s.last_y = p.y;
        s.moved += std::abs(dy);
        if (!s.scrolls && s.moved > ScrollList::kDragStart * scale) {
            s.scrolls = true;
            held_.erase(id);  // a drag is no tap: the entry it started on is not pressed
            dy = p.y - s.start_y;  // from here the entries stay under the finger
        }
        if (s.scrolls) {
            // The entries follow the finger: dragging up shows those further down.
            if (ScrollList* list = s.list.get(); list && scale > 0) list->scroll_by(-dy / scale);
            return;
        }
    }
    if (auto it = dragged_.find(id); it != dragged_.end()) {
        if (Slider* s = it->second.get(); s && s->active_and_enabled()) {
            Vec2 ws = ui::screen_size();
            PixelRect r = ui::rect_of(s->object(), ws.x, ws.y);
            if (r.w > 0) s->set_value((p.x - r.x) / r.w);
        }
        return;
    }
    pad().pointer_move(id, p);
}

Button* Pointers::up(int64_t id, Vec2 p) {
    Button* pressed = nullptr;
    if (auto it = held_.find(id); it != held_.end()) {
        Ref<Button> b = it->second;
        held_.erase(it);
        Vec2 ws = ui::screen_size();
        if (b && ui::button_at(p.x, p.y, ws.x, ws.y) == b.get() && b->press()) pressed = b.get();
    }
    dragged_.erase(id);
    scrolling_.erase(id);
    pad().pointer_up(id);
    return pressed;
}

void Pointers::cancel(int64_t id) {
    held_.erase(id);
    dragged_.erase(id);
    scrolling_.erase(id);
    pad().pointer_up(id);
}

void Pointers::release_all() {
    held_.clear();
    dragged_.clear();
    scrolling_.clear();
}

void Pointers::forget() {
    release_all();
    bool was_editing = bool(editing_);
    editing_.reset();
    focus_request_ = false;
    if (was_editing && on_edit_finished) on_edit_finished();
}

void Pointers::start_edit(InputField& f) {
    if (editing_.get() == &f) return;
    if (editing_) finish_edit();
    editing_ = f.ref<InputField>();
    f.focused = true;
    focus_request_ = true;
    // Typing goes to the field, not to the sticks.
    for (int k = 0; k < int(Key::Count); ++k) pad().set_key(Key(k), false);
    if (on_edit_started) {
        Vec2 ws = ui::screen_size();
        on_edit_started(ui::rect_of(f.object(), ws.x, ws.y));
    }
}

void Pointers::finish_edit() {
    // The ref is copied and editing_ cleared before the hook and end_edit() run, so code called
    // from either sees no edit in progress.
    Ref<InputField> f = editing_;
    editing_.reset();
    focus_request_ = false;
    if (on_edit_finished) on_edit_finished();
    if (f && f->focused) f->end_edit();
}

bool Pointers::take_focus_request() {
    bool r = focus_request_;
    focus_request_ = false;
    return r;
}

void Pointers::check_editing() {
    if (InputField* f = editing_.get(); f && !f->active_and_enabled()) finish_edit();
    else if (!editing_) focus_request_ = false;
}

Button* Pointers::held_button() const {
    Button* held = nullptr;
    // The map is ordered by id, so with several live buttons held the one with the highest id is
    // returned.
    for (auto& [id, b] : held_)
        if (b) held = b.get();
    return held;
}

Pointers& pointers() {
    static Pointers p;
    return p;
}

}  // namespace input
