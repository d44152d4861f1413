// Lines up the active children of a widget in rows from its top edge, `columns` to a row,
// each in a cell of its own UiRect size plus `spacing` (reference pixels). For lists whose
// entries come and go, such as rooms copied from a template.
#pragma once
#include "platform/engine/component.h"

class ListLayout : public Component {
public:
    int columns = 1;    // 1..16
    float spacing = 6;  // between cells, reference pixels
    float padding = 8;  // inside the top and left edges

    // Late in the frame: entries added or removed during the frame are placed before drawing.
    void on_late_update() override;
};
