#include "offline/Projectile.h"

#include "offline/Health.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(Projectile, type) {
    type.setting("damage", &Projectile::damage).setting("range", &Projectile::range).setting("ps", &Projectile::ps);
}

void Projectile::on_start() { startPosition = position(); }

void Projectile::on_update() {
    if (distance(startPosition, position()) > range) destroy(&object());
}

void Projectile::on_collision(SceneObject& other) {
    // Only the first contact counts: a shell that touches two things in one step hits once.
    if (object().destroy_requested()) return;
    if (ps) instantiate(ps, position(), rotation());  // the effect comes before the damage
    if (other.tag == "Enemy")
        if (Health* h = other.get_component<Health>()) h->TakeDamage(damage);
    destroy(&object());
}
