// An enemy tank's brain: its navigation agent chases the player's tank while it is out of
// range, its turret aims level at the tank, and it tells its own gun whether the tank is in
// range. It also writes the in-range flag that all enemies share, for anything that reads it.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/navigation/navigation.h"

class Enemy : public Component {
public:
    float range = 0;
    Ref<NavAgent> agent;
    Ref<SceneObject> enemyGun;

    // Overwritten by every brain in turn each frame, so it tells only about the brain that
    // ran last; the guns ask their own brain instead.
    static inline bool readyToFire = false;

    void on_start() override;
    void on_update() override;

    // Whether this tank's gun may fire: the player's tank is there and within range, measured
    // now, so the answer does not depend on whether the brain or the gun updates first.
    bool InRange() const;

private:
    Ref<SceneObject> player;
    float currentDistance = 0;
};
