#include "online/combat/playershoot_Net.h"

#include "offline/PlayerHealth.h"
#include "online/combat/shell_launch.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/physics/physics.h"

REGISTER_COMPONENT(playershoot_Net, type) {
    register_shooter_settings<playershoot_Net>(type);
}

bool playershoot_Net::class_setup() {
    return net::set_up_class<playershoot_Net, Wire>(
        net::bind<Wire::CmdSpawnBullet, &playershoot_Net::run_CmdSpawnBullet>,
        net::bind<Wire::CmdShooRay, &playershoot_Net::run_CmdShooRay>);
}
const bool playershoot_Net::set_up_ = playershoot_Net::class_setup();

void playershoot_Net::on_start() {
    magazine.start(*this);
    shots_.start(Engine::instance().unscaled_time());
}

void playershoot_Net::on_update() {
    magazine.frame(*this, delta_time(), [this] {
        // Swapping these two would let the ray's command arrive before the shot it has to answer.
        CmdSpawnBullet();
        CmdShooRay();
    });
}

void playershoot_Net::ShootRay() {
    if (!net::client_active()) {
        log_warning("[Client] function playershoot_Net::ShootRay called on server");
        return;
    }
    SceneObject* muzzle = Bulletrelease.get();
    if (!muzzle) return;
    auto hit = physics::sphere_cast(muzzle->position(), 1.0f, muzzle->forward(), kRayReach);
    if (!hit || !hit->object) return;
    // The health is looked up on the very object that was hit; anything without a PlayerHealth
    // takes no damage and is only named in the log.
    if (auto* health = hit->object->get_component<PlayerHealth>()) {
        health->PlayerTakeDamage(kRayDamage);
        log_info("damage done");
    }
    log_info("{}", hit->object->name);
}

void playershoot_Net::run_CmdSpawnBullet() {
    // Each shot asks for its shell, then its ray: the shell is what the cadence is kept to.
    // The server keeps its own copy of the magazine, by the client's rules (no manual reload).
    ShotCheck::Rules rules{fulltime, totalBullets, timeToReload};
    if (shots_.shot(Engine::instance().unscaled_time(), rules) != ShotCheck::Shot::Taken) return;
    if (SceneObject* muzzle = Bulletrelease.get()) launch_shell(Bullet, *muzzle, speed);
}

void playershoot_Net::run_CmdShooRay() {
    if (!shots_.report(Engine::instance().unscaled_time())) return;  // a ray answers a shot
    ShootRay();
}
