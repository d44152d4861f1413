// A column of entries that a finger scrolls: the active children of its widget lined up from
// the top edge, each as wide as the widget (less `padding` on either side) and as tall as its
// own UiRect, moved up by `scroll`. What falls outside the widget's rectangle is neither drawn
// nor touched. A finger that goes down on the list and moves up or down by more than
// kDragStart scrolls it instead of pressing the entry under it.
#pragma once
#include "platform/engine/component.h"

class ScrollList : public Component {
public:
    static constexpr float kDragStart = 12;  // reference pixels a finger moves before it scrolls

    float spacing = 6;  // between entries, reference pixels
    float padding = 8;  // inside the edges, reference pixels
    float scroll = 0;   // reference pixels the entries are moved up; 0 shows the first

    // Reference pixels the entries take, and the most `scroll` can be for the widget's
    // current height.
    float content_height() const;
    float max_scroll() const;
    void scroll_by(float reference_px);

    // Late in the frame: entries added or removed during the frame are placed before drawing.
    void on_late_update() override;
};

namespace ui {
// The shown scroll list under the point (window pixels) that is drawn on top, or null.
ScrollList* scroll_list_at(float x, float y, float window_w, float window_h);
}  // namespace ui
