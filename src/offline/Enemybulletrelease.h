// An enemy gun, on the muzzle point of an enemy turret: fires an enemy bullet at 100 units
// per second every `fulltime` seconds while the shared in-range flag is raised.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/template.h"

class Enemybulletrelease : public Component {
public:
    Template enemyBullet;
    float fulltime = 0;

    static constexpr float kLaunchSpeed = 100.0f;  // the same for every enemy

    void on_start() override;
    void on_update() override;

private:
    float countdown = 0;
    void fire();
};
