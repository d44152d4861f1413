// The player's shell: on its first contact it leaves its impact effect, damages the object
// hit when that is an enemy tank, and goes. Beyond `range` from where it started it goes
// without effect.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/template.h"

class Projectile : public Component {
public:
    float damage = 0;
    float range = 0;
    Template ps;  // impact effect; may be empty

    void on_start() override;
    void on_update() override;
    void on_collision(SceneObject& other) override;

private:
    Vec3 startPosition{0, 0, 0};
};
