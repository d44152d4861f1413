#include "online/combat/playershootNet.h"

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "online/combat/shell_launch.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/physics/physics.h"

REGISTER_COMPONENT(playershootNet, type) {
    register_shooter_settings<playershootNet>(type);
    type.setting("weapon", &playershootNet::weapon)
        .setting("reachAllowance", &playershootNet::reachAllowance);
}

bool playershootNet::class_setup() {
    return net::set_up_class<playershootNet, Wire>(net::bind<Wire::CmdSpawnBullet, &playershootNet::run_CmdSpawnBullet>,
                                                   net::bind<Wire::CmdPlayerShot, &playershootNet::run_CmdPlayerShot>);
}
const bool playershootNet::set_up_ = playershootNet::class_setup();

// ------------------------------------------------------------------ the owner's peer

void playershootNet::on_start() { magazine.start(*this); }

void playershootNet::on_update() {
    magazine.frame(*this, delta_time(), [this] {
        CmdSpawnBullet();
        ShootRay();
    });
    // Last, so the stick shows the magazine after this frame's shot.
    if (Image* img = playerJoystick.get()) img->fill_amount = currentBullets / totalBullets;
}

void playershootNet::ShootRay() {
    if (!net::client_active()) {
        log_warning("[Client] function playershootNet::ShootRay called on server");
        return;
    }
    SceneObject* muzzle = Bulletrelease.get();
    if (!muzzle) return;
    auto hit = physics::sphere_cast(muzzle->position(), 1.0f, muzzle->forward(), weapon.range);
    if (hit && hit->object && hit->tag == "Player") CmdPlayerShot(hit->object->name, weapon.damage, object().name);
}

// ------------------------------------------------------------------ the server

void playershootNet::refuse(const char* what) {
    // One line a second at most: a client that floods the server does not flood its log.
    double now = Engine::instance().unscaled_time();
    if (now - last_refusal_log_ < 1.0) return;
    last_refusal_log_ = now;
    log_warning("{} of {} refused: {}", what, object().name, "more than its shooter could have done");
}

void playershootNet::run_CmdSpawnBullet() {
    if (!shots_.shot(Engine::instance().unscaled_time(), fulltime)) return refuse("A shot");
    if (SceneObject* muzzle = Bulletrelease.get()) launch_shell(Bullet, *muzzle, speed);
}

void playershootNet::run_CmdPlayerShot(const std::string& _playerID, int, const std::string& sourceID) {
    if (sourceID != object().name) return;  // a client reports only its own shots
    // The damage is the server's own weapon's; the report's figure is not believed.
    if (!shots_.report(Engine::instance().unscaled_time())) return refuse("A hit report");
    Player* victim = GameManagerNet::GetPlayer(_playerID);
    if (victim && distance(position(), victim->position()) > weapon.range + reachAllowance)
        return refuse("A hit report beyond reach");
    log_info("{} has been shot.", _playerID);
    if (victim) victim->RpcTakeDamage(weapon.damage, sourceID);
}
