#include "online/combat/Projectile_Net.h"

#include "online/combat/net_remove.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(Projectile_Net, type) {
    type.setting("range", &Projectile_Net::range).setting("ps", &Projectile_Net::ps);
}

void Projectile_Net::on_start() { startPosition = position(); }

void Projectile_Net::on_update() {
    if (distance(startPosition, position()) > range) remove_on_all_peers(&object());
}

void Projectile_Net::on_collision(SceneObject&) {
    if (object().destroy_requested()) return;
    remove_on_all_peers(&object());
}
