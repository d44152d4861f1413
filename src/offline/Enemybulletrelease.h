// An enemy gun, on the muzzle point of an enemy turret: fires an enemy bullet at 100 units
// per second every `fulltime` seconds while its own tank's brain has the player in range.
#pragma once
#include "offline/Enemy.h"
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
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
    // The brain of the tank this gun sits on, found above it on start. A gun with none
    // (placed on its own) goes by the shared flag.
    Ref<Enemy> brain;
    bool hasBrain = false;
    bool ready() const;
    void fire();
};
