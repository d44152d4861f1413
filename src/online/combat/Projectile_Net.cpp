#include "online/combat/Projectile_Net.h"

#include "online/combat/net_remove.h"
#include "platform/engine/registry.h"
#include "platform/physics/physics.h"

REGISTER_COMPONENT(Projectile_Net, type) {
    type.setting("range", &Projectile_Net::range).setting("ps", &Projectile_Net::ps);
}

void Projectile_Net::on_start() {
    startPosition = position();
    // A client's copy is flown by the layer from its spawn velocity; physics must not push it
    // too. Its contacts decide nothing: the server's copy goes, and takes it along.
    if (is_client() && !net::server_active())
        if (auto* body = get_component<PhysicsBody>()) body->is_kinematic = true;
}

void Projectile_Net::on_update() {
    if (distance(startPosition, position()) > range) remove_on_all_peers(&object());
}

void Projectile_Net::on_collision(SceneObject&) {
    if (object().destroy_requested()) return;
    remove_on_all_peers(&object());
}
