// The turret aimer: turns the turret at once towards the fire stick's direction, level with
// the ground, and holds the trigger while the stick is off centre.
#pragma once
#include "platform/engine/component.h"

class Gun : public Component {
public:
    static inline bool firing = false;

    void on_update() override;

private:
    float dirX = 0;
    float dirZ = 0;
};
