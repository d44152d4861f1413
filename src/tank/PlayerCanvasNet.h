// Holds a canvas placed under a networked tank at its starting world rotation, so that it
// follows the tank's position but never turns with it.
#pragma once
#include "platform/engine/component.h"

class PlayerCanvasNet : public Component {
public:
    void on_start() override;
    void on_late_update() override;

private:
    Quat startRotation = identity_rotation();
};
