// An enemy tank's bullet: damages the player's tank on contact, then leaves its impact
// effect and goes; beyond `range` from where it started it goes without effect.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/template.h"

class EnemyBullet : public Component {
public:
    float range = 0;
    Template ps;  // impact effect
    float damage = 0;

    void on_start() override;
    void on_update() override;
    void on_collision(SceneObject& other) override;

private:
    Vec3 startPosition{0, 0, 0};
};
