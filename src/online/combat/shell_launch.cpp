/*
 * Copies a shell at the muzzle, sets its velocity and only then spawns it, because the peers take
 * their flight from the velocity held at the spawn.
 */
#include "online/combat/shell_launch.h"

#include "platform/engine/engine.h"
#include "platform/net/net_manager.h"
#include "platform/net/net_transform.h"
#include "platform/physics/physics.h"

void launch_shell(const Template& shell, const SceneObject& muzzle, float speed) {
    NetManager* net = NetManager::current();
    if (!net || !shell) return;
    SceneObject* copy = instantiate(shell, muzzle.position(), muzzle.rotation());
    if (!copy) return;
    Vec3 velocity = muzzle.forward() * speed;
    if (auto* body = copy->get_component<PhysicsBody>()) body->set_velocity(velocity);
    // Every peer flies its own copy from the spawn's velocity; nothing more is sent.
    if (auto* flight = copy->get_component<NetTransform>()) flight->velocity = velocity;
    // A copy that could not be spawned would exist here alone, so it is removed.
    if (!net->spawn(copy, shell)) destroy(copy);
}
