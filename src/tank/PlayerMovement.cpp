/*
 * Reads both drive axes in each update and turns them into world-axis forces on the body looked up
 * on start. Without a body the axes are still read, but nothing is pushed.
 */
#include "tank/PlayerMovement.h"

#include "platform/engine/registry.h"
#include "platform/input/input.h"

REGISTER_COMPONENT(PlayerMovement, type) { type.setting("speed", &PlayerMovement::speed); }

void PlayerMovement::on_start() {
    PhysicsBody* body = get_component<PhysicsBody>();
    rb = body ? body->ref<PhysicsBody>() : Ref<PhysicsBody>();
}

void PlayerMovement::on_update() {
    dirX = input::axis(kAxisDriveX);
    dirZ = input::axis(kAxisDriveZ);
    PhysicsBody* body = rb.get();
    if (!body) return;
    // Continuous forces: the physics step integrates them, so no delta time here.
    if (dirX != 0) body->add_force(Vec3(dirX * speed, 0, 0));
    if (dirZ != 0) body->add_force(Vec3(0, 0, dirZ * speed));
}
