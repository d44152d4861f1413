#include "online/combat/playershootNet.h"

#include <cmath>

#include "offline/ManualReload.h"
#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "online/combat/shell_launch.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/net/peer_log.h"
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
// Initialising this static runs class_setup(), so the commands are bound to their handlers without
// an explicit call.
const bool playershootNet::set_up_ = playershootNet::class_setup();

// ------------------------------------------------------------------ the owner's peer

void playershootNet::on_start() {
    magazine.start(*this);
    shots_.start(Engine::instance().unscaled_time());
}

void playershootNet::on_update() {
    // The shell's command must go before the ray's report, since the server accepts a report only
    // as the answer to a shot it has counted.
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
    // The name of the object hit serves as the player ID that the server looks up, so a hit counts
    // only on the object that carries both the tag and that name.
    if (hit && hit->object && hit->tag == "Player") CmdPlayerShot(hit->object->name, weapon.damage, object().name);
}

// ------------------------------------------------------------------ the server

void playershootNet::refuse(const char* what, const char* why) {
    // Through the sending peer's rate limit, a few lines a second for each reason: a client
    // that floods the server does not flood its log.
    net::fault_of(why, LogLevel::Warning, "{} of {} refused: {}", what, object().name, why);
}

void playershootNet::run_CmdSpawnBullet() {
    // The server keeps its own copy of the magazine, by the client's rules.
    ShotCheck::Rules rules{fulltime, totalBullets, timeToReload, ManualReload<playershootNet>::kSeconds};
    switch (shots_.shot(Engine::instance().unscaled_time(), rules)) {
    case ShotCheck::Shot::TooFast: return refuse("A shot");
    case ShotCheck::Shot::NoShell: return refuse("A shot", "its magazine was empty");
    case ShotCheck::Shot::Taken: break;
    }
    if (SceneObject* muzzle = Bulletrelease.get()) launch_shell(Bullet, *muzzle, speed);
}

bool playershootNet::aimed_at(const SceneObject& victim) const {
    const SceneObject* muzzle = Bulletrelease.get();
    // The turret as its player aimed it, as the shell left.
    MuzzlePose from = muzzle_as_seen(muzzle ? *muzzle : object());
    Vec3 to = victim.position() - from.position;
    Vec3 aim = from.rotation * kWorldForward;
    Vec2 to2{to.x, to.z}, aim2{aim.x, aim.z};
    if (glm::length(aim2) < 1e-4f) return false;  // a turret pointing straight up aims at no tank
    aim2 = glm::normalize(aim2);
    float along = glm::dot(to2, aim2);
    float across = std::abs(aim2.x * to2.y - aim2.y * to2.x);
    if (along <= -kAimSlack) return false;  // behind the turret
    if (across <= kAimSlack) return true;
    return along > 0 && std::atan2(across, along) <= glm::radians(kAimToleranceDegrees);
}

bool playershootNet::in_sight(const SceneObject& victim) const {
    const SceneObject* muzzle = Bulletrelease.get();
    Vec3 origin = muzzle_as_seen(muzzle ? *muzzle : object()).position;
    Vec3 centre = victim.position();
    Vec3 to = centre - origin;
    float dist = glm::length(to);
    if (dist < 1e-3f) return true;
    // The centre and either flank, a hit sphere aside: the shooter's sphere may have met the
    // victim's edge where a thin ray to its centre grazes a corner.
    Vec3 side = glm::cross(to / dist, Vec3{0, 1, 0});
    if (glm::length(side) < 1e-3f) side = {1, 0, 0};
    side = glm::normalize(side) * kHitRadius;
    for (Vec3 target : {centre, centre + side, centre - side}) {
        Vec3 d = target - origin;
        float reach = glm::length(d);
        auto hit = physics::ray_cast(origin, d, reach, 0, &object());
        if (!hit || !hit->object) return true;
        // It reached a tank: the victim itself (or a part of it), or one in the way.
        if (hit->tag == "Player") return true;
        for (const SceneObject* o = hit->object; o; o = o->parent())
            if (o == &victim || o->tag == "Player") return true;
    }
    return false;
}

void playershootNet::run_CmdPlayerShot(const std::string& _playerID, int, const std::string& sourceID) {
    if (sourceID != object().name) return;  // a client reports only its own shots
    // The damage is the server's own weapon's; the report's figure is not believed.
    if (!shots_.report(Engine::instance().unscaled_time())) return refuse("A hit report");
    Player* victim = GameManagerNet::GetPlayer(_playerID);
    if (victim) {
        if (distance(position(), victim->position()) > weapon.range + reachAllowance)
            return refuse("A hit report beyond reach");
        if (!aimed_at(victim->object())) return refuse("A hit report", "the victim is not where its turret aims");
        if (!in_sight(victim->object())) return refuse("A hit report", "a wall stands between it and the victim");
    }
    net::fault(LogLevel::Info, "{} has been shot.", net::shown(_playerID));
    if (victim) victim->RpcTakeDamage(weapon.damage, sourceID);
}
