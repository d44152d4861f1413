/*
 * Compares the distance to the player's tank with range each frame and either sends the agent a
 * new destination or raises the shared flag. The tank is looked up by tag once, on start; when
 * that reference is empty, the brain gives no orders and InRange is false.
 */
#include "offline/Enemy.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(Enemy, type) {
    type.setting("range", &Enemy::range).setting("agent", &Enemy::agent).setting("enemyGun", &Enemy::enemyGun);
}

void Enemy::on_start() {
    SceneObject* p = find_with_tag("Player");
    player = p ? p->ref() : Ref<SceneObject>();
}

bool Enemy::InRange() const {
    SceneObject* p = player.get();
    // The limit itself is in range, matching on_update: at range 20, a distance of exactly 20 lets
    // the gun fire.
    return p && distance(p->position(), position()) <= range;
}

void Enemy::on_update() {
    SceneObject* p = player.get();
    if (!p) {
        readyToFire = false;
        return;
    }
    Vec3 target = p->position();
    currentDistance = distance(target, position());
    if (currentDistance > range) {
        if (NavAgent* a = agent.get()) a->set_destination(target);
        readyToFire = false;
    } else {
        // In range: the agent goes on to where the player was last seen out of range.
        readyToFire = true;
    }
    if (SceneObject* gun = enemyGun.get()) gun->look_at(Vec3(target.x, gun->position().y, target.z), kWorldUp);
}
