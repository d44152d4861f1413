/*
 * Runs a countdown frame by frame and spawns once it has reached zero.
 */
#include "offline/EnemySpawner.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(EnemySpawner, type) {
    type.setting("enemy", &EnemySpawner::enemy).setting("fulltime", &EnemySpawner::fulltime, {0.1, 3600, "seconds"});
}

void EnemySpawner::on_start() { countdown = 0; }

void EnemySpawner::on_update() {
    if (countdown <= 0) {
        spawn();
        // Starts again from the full time, so the overshoot is dropped and a gap is not shorter
        // than fulltime.
        countdown = fulltime;
    } else {
        countdown -= delta_time();
    }
}

void EnemySpawner::spawn() {
    // Must come before the draw, as an empty list has no valid index.
    if (enemy.empty()) return;
    int index = random_range(0, int(enemy.size()));
    instantiate(enemy[size_t(index)], position(), identity_rotation());
}
