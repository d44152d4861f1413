/*
 * Arranges a list's active UiRect children in a grid by overwriting their anchors, pivot and
 * offset.
 */
#include "platform/ui/list_layout.h"

#include <algorithm>

#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/widgets.h"

REGISTER_COMPONENT(ListLayout, type) {
    type.setting("columns", &ListLayout::columns)
        .setting("spacing", &ListLayout::spacing)
        .setting("padding", &ListLayout::padding);
}

void ListLayout::on_late_update() {
    // At least one column, or the remainder below would divide by zero.
    int cols = std::clamp(columns, 1, 16);
    int i = 0;
    float y = padding, row_height = 0;
    for (SceneObject* child : object().children()) {
        if (!child->active_self() || child->destroy_requested()) continue;
        auto* r = child->get_component<UiRect>();
        if (!r) continue;
        int col = i % cols;
        if (col == 0 && i > 0) {
            // A row is as tall as its tallest cell.
            y += row_height + spacing;
            row_height = 0;
        }
        r->anchor_min = r->anchor_max = {0, 1};
        r->pivot = {0, 1};
        // By default, 100-wide cells put column 1 at 8 + 106 = 114.
        r->offset = {padding + float(col) * (r->size.x + spacing), -y};
        row_height = std::max(row_height, r->size.y);
        ++i;
    }
}
