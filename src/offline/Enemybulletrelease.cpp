/*
 * Fires from the muzzle's own position and rotation once the countdown has run out and the player
 * is in range. on_start climbs from this object through its parents and keeps the first Enemy it
 * meets, which ready then asks.
 */
#include "offline/Enemybulletrelease.h"

#include "offline/Enemy.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/physics/physics.h"

REGISTER_COMPONENT(Enemybulletrelease, type) {
    type.setting("enemyBullet", &Enemybulletrelease::enemyBullet)
        .setting("fulltime", &Enemybulletrelease::fulltime, {0.05, 3600, "seconds"});
}

void Enemybulletrelease::on_start() {
    countdown = 0;
    for (SceneObject* o = &object(); o; o = o->parent())
        if (Enemy* e = o->get_component<Enemy>()) {
            brain = e->ref<Enemy>();
            hasBrain = true;
            break;
        }
}

bool Enemybulletrelease::ready() const {
    // hasBrain is kept apart from the reference so that a brain found on start and since gone
    // means no firing, not a fall back to the shared flag.
    if (!hasBrain) return Enemy::readyToFire;
    const Enemy* e = brain.get();
    return e && e->InRange();
}

void Enemybulletrelease::on_update() {
    // The countdown is tested first, so the range is measured just when a shot is due.
    if (countdown <= 0 && ready()) {
        fire();
        countdown = fulltime;
    } else {
        countdown -= delta_time();  // also below 0: the next frame in range fires at once
    }
}

void Enemybulletrelease::fire() {
    SceneObject* bullet = instantiate(enemyBullet, position(), rotation());
    if (!bullet) return;
    if (auto* rb = bullet->get_component<PhysicsBody>()) rb->set_velocity(object().forward() * kLaunchSpeed);
}
