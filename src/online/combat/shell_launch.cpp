/*
 * Finds the pose a shot leaves from, then builds the shell there, sets it moving and hands it to
 * replication. The hit checks of playershootNet start from the same pose.
 */
#include "online/combat/shell_launch.h"

#include "platform/engine/engine.h"
#include "platform/net/replication.h"
#include "platform/net/net_transform.h"
#include "platform/physics/physics.h"

MuzzlePose muzzle_as_seen(const SceneObject& muzzle) {
    MuzzlePose m{muzzle.position(), muzzle.rotation(), Engine::instance().unscaled_time()};
    const SceneObject* tank = &muzzle;
    while (tank->parent()) tank = tank->parent();
    // Time changes only together with a received pose; otherwise it stays the current clock.
    if (auto* t = tank->get_component<NetTransform>(); t && !t->has_authority())
        if (t->newest_pose_of(muzzle, m.position, m.rotation)) m.time = t->newest_time();
    return m;
}

void launch_shell(const Template& shell, const SceneObject& muzzle, float speed) {
    Replication* net = Replication::current();
    if (!net || !shell) return;
    MuzzlePose from = muzzle_as_seen(muzzle);
    SceneObject* copy = instantiate(shell, from.position, from.rotation);
    if (!copy) return;
    Vec3 velocity = from.rotation * kWorldForward * speed;
    if (auto* body = copy->get_component<PhysicsBody>()) body->set_velocity(velocity);
    // Every peer flies its own copy from the spawn's velocity; nothing more is sent.
    if (auto* flight = copy->get_component<NetTransform>()) {
        // Set before the spawn below, which gives peers the velocity they fly by.
        flight->velocity = velocity;
        flight->launched_at = from.time;
    }
    // A copy that failed to spawn would exist on this peer alone.
    if (!net->spawn(copy, shell)) destroy(copy);
}
