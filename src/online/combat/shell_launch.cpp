#include "online/combat/shell_launch.h"

#include "platform/engine/engine.h"
#include "platform/net/net_manager.h"
#include "platform/physics/physics.h"

void launch_shell(const Template& shell, const SceneObject& muzzle, float speed) {
    NetManager* net = NetManager::current();
    if (!net || !shell) return;
    SceneObject* copy = instantiate(shell, muzzle.position(), muzzle.rotation());
    if (!copy) return;
    if (auto* body = copy->get_component<PhysicsBody>()) body->set_velocity(muzzle.forward() * speed);
    if (!net->spawn(copy, shell)) destroy(copy);
}
