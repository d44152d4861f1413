/*
 * Scales the stick into a controller move, then turns the tank, then casts for ground.
 */
#include "tank/TankDrive.h"

namespace tankdrive {

void drive(SceneObject& tank, CharacterController& controller, float speed, float dirX, float dirZ) {
    float dt = delta_time();
    controller.move(Vec3(dirX * speed, 0, dirZ * speed) * dt);
    Vec3 from = tank.position();
    Vec3 to = from + Vec3(dirX, 0, dirZ) * dt;
    // A centred stick gives equal points and no direction to look along, so the tank keeps its
    // facing.
    if (to != from) tank.set_rotation(look_rotation(to - from, kWorldUp));
    CheckGroundA(tank, controller);
}

void CheckGroundA(SceneObject& tank, const CharacterController& controller) {
    auto hit = physics::sphere_cast(tank.position(), controller.radius, -tank.up(), kUnlimited, 0, &tank);
    if (hit && hit->distance > kGroundDistance) tank.translate(-tank.up() * (kFallSpeed * delta_time()));
}

}  // namespace tankdrive
