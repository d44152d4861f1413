#include "online/combat/playershoot_Net.h"

#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(playershoot_Net, type) {}

bool playershoot_Net::class_setup() {
    return net::set_up_class<playershoot_Net, Wire>(net::bind<Wire::CmdSpawnBullet, &playershoot_Net::run_CmdSpawnBullet>,
                                                     net::bind<Wire::CmdShooRay, &playershoot_Net::run_CmdShooRay>);
}
const bool playershoot_Net::set_up_ = playershoot_Net::class_setup();

void playershoot_Net::ShootRay() {
    if (!net::client_active()) {
        log_warning("[Client] function playershoot_Net::ShootRay called on server");
        return;
    }
    // The server's hit ray belongs to the networked gunnery.
}

// Copying the bullet at the muzzle and spawning it belong to the networked gunnery.
void playershoot_Net::run_CmdSpawnBullet() {}

void playershoot_Net::run_CmdShooRay() { ShootRay(); }
