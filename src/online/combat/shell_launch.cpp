#include "online/combat/shell_launch.h"

#include "platform/engine/engine.h"
#include "platform/net/net_manager.h"
#include "platform/net/net_transform.h"
#include "platform/physics/physics.h"

void launch_shell(const Template& shell, const SceneObject& muzzle, float speed) {
    NetManager* net = NetManager::current();
    if (!net || !shell) return;
    Vec3 at = muzzle.position();
    Quat turn = muzzle.rotation();
    const SceneObject* tank = &muzzle;
    while (tank->parent()) tank = tank->parent();
    double fired = Engine::instance().unscaled_time();
    if (auto* t = tank->get_component<NetTransform>(); t && !t->has_authority())
        if (t->newest_pose_of(muzzle, at, turn)) fired = t->newest_time();
    SceneObject* copy = instantiate(shell, at, turn);
    if (!copy) return;
    Vec3 velocity = turn * kWorldForward * speed;
    if (auto* body = copy->get_component<PhysicsBody>()) body->set_velocity(velocity);
    // Every peer flies its own copy from the spawn's velocity; nothing more is sent.
    if (auto* flight = copy->get_component<NetTransform>()) {
        flight->velocity = velocity;
        flight->launched_at = fired;
    }
    if (!net->spawn(copy, shell)) destroy(copy);
}
