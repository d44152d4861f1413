/*
 * Each frame shows the magazine on the stick's image, then lets the shared magazine decide whether
 * to call back into fire(). One such call is one shot, however many shells it launches.
 */
#include "offline/playershoot.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/physics/physics.h"

REGISTER_COMPONENT(playershoot, type) {
    register_shooter_settings<playershoot>(type);
    type.setting("barrelOffsets", &playershoot::barrelOffsets);
}

void playershoot::on_start() { magazine.start(*this); }

void playershoot::on_update() {
    // Float division: 3 shells left of 12 fill a quarter.
    if (Image* img = joystick.get()) img->fill_amount = currentBullets / totalBullets;
    magazine.frame(*this, delta_time(), [this] { fire(); });
}

void playershoot::fire() {
    if (SceneObject* m = Bulletrelease.get()) {
        if (barrelOffsets.empty()) launch(*m, Vec3(0));
        for (Vec3 off : barrelOffsets) launch(*m, off);
    }
}

void playershoot::launch(const SceneObject& muzzle, Vec3 offset) {
    // The offset is turned by the muzzle's rotation, so barrels keep their places at any aim.
    SceneObject* shell = instantiate(Bullet, muzzle.position() + muzzle.rotation() * offset, muzzle.rotation());
    if (!shell) return;
    if (auto* rb = shell->get_component<PhysicsBody>()) rb->set_velocity(muzzle.forward() * speed);
}
