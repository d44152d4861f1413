// A notice that hides itself. Other components only ever show a notice (activate it); this
// one counts `c` down while it is shown and hides it once `c` is below 1, then sets `c` to 2.
// So the first showing lasts the scene's `c` minus 1 seconds and every later one 1 second;
// the countdown stands still while time is stopped.
#pragma once
#include "platform/engine/component.h"

class DisableTextGO : public Component {
public:
    float c = 0;

    void on_update() override;
};
