/*
 * Highlights the button of the stored tank by recolouring it and laying a frame behind it.
 * on_start collects the buttons with their numbers and own colours, then on_update compares the
 * stored number with the one last shown and calls show only when they differ.
 */
#include "menus/TankChoiceMark.h"

#include <algorithm>

#include "core/prefs_keys.h"
#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/prefs/preference_store.h"

namespace {
constexpr int kNoTank = -1;  // stored by no button: nothing is marked
}

void TankChoiceMark::on_start() {
    buttons_.clear();
    for (SceneObject* child : object().children()) {
        auto* b = child->get_component<Button>();
        if (!b) continue;
        // The button's own colour is taken here, before show paints anything, so that it can be
        // put back later.
        for (const Binding& on : b->on_click)
            if (on.call == "TankSelecterNet.SelectTank" && std::holds_alternative<int>(on.arg))
                buttons_.push_back({b->ref<Button>(), std::get<int>(on.arg), b->color});
    }
    // An empty optional differs from any number, even kNoTank, so the update below is sure to run
    // show once and settle the mark.
    shown_.reset();
    on_update();
}

void TankChoiceMark::on_update() {
    int tank = prefs().get_int(keys::Tank, kNoTank);
    if (shown_ != tank) show(tank);
}

void TankChoiceMark::show(int tank) {
    shown_ = tank;
    const UiRect* chosen = nullptr;
    for (auto& t : buttons_) {
        Button* b = t.button.get();
        if (!b) continue;
        bool is_chosen = t.tank == tank;
        b->color = is_chosen ? chosen_color : t.own;
        if (is_chosen) chosen = b->get_component<UiRect>();
    }
    UiRect* mark = Mark.get();
    if (!mark) return;
    // Switched before the early return, so the frame also disappears when no button matches.
    mark->object().set_active(chosen != nullptr);
    if (!chosen) return;
    float edge = std::clamp(border, 0.0f, 20.0f);
    // The frame takes the button's place and grows by the edge on every side.
    mark->anchor_min = chosen->anchor_min;
    mark->anchor_max = chosen->anchor_max;
    mark->pivot = chosen->pivot;
    mark->size = chosen->size + Vec2{2 * edge, 2 * edge};
    // Growth spreads from the pivot, so the offset makes up for it. With an edge of 6, a centred
    // pivot (0.5) needs no shift, a pivot of 0 shifts by -6 and a pivot of 1 by +6.
    mark->offset = chosen->offset + (chosen->pivot * 2.0f - 1.0f) * edge;
}

REGISTER_COMPONENT(TankChoiceMark, type) {
    type.setting("Mark", &TankChoiceMark::Mark)
        .setting("chosen_color", &TankChoiceMark::chosen_color)
        .setting("border", &TankChoiceMark::border);
}
