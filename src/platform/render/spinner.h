// Turns its object about its own up axis at a steady rate (show models, demo scenes).
#pragma once
#include "platform/engine/component.h"

class Spinner : public Component {
public:
    float degrees_per_second = 40;
    void on_update() override;
};
