#include "offline/EnemyBullet.h"

#include "offline/PlayerHealth.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(EnemyBullet, type) {
    type.setting("range", &EnemyBullet::range).setting("ps", &EnemyBullet::ps).setting("damage", &EnemyBullet::damage);
}

void EnemyBullet::on_start() { startPosition = position(); }

void EnemyBullet::on_update() {
    if (distance(startPosition, position()) > range) destroy(&object());
}

void EnemyBullet::on_collision(SceneObject& other) {
    if (object().destroy_requested()) return;  // the first contact only
    if (other.tag == "Player")
        if (PlayerHealth* h = other.get_component<PlayerHealth>()) h->PlayerTakeDamage(damage);
    // The object hit is still there within this frame (destruction waits for its end), so
    // the effect always follows the damage.
    instantiate(ps, position(), rotation());
    destroy(&object());
}
