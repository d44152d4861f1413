// An enemy tank's brain: its navigation agent chases the player's tank while it is out of
// range, its turret aims level at the tank, and it signals "in range" through a flag that
// all enemies share and every enemy gun reads.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/navigation/navigation.h"

class Enemy : public Component {
public:
    float range = 0;
    Ref<NavAgent> agent;
    Ref<SceneObject> enemyGun;

    // Overwritten by every brain in turn each frame: a gun reads whatever the brains before
    // it left there.
    static inline bool readyToFire = false;

    void on_start() override;
    void on_update() override;

private:
    Ref<SceneObject> player;
    float currentDistance = 0;
};
