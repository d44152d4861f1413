// The networked shooter whose hits the server casts itself: the owner only asks for the
// shot, and the server's copy casts a fixed ray from its own muzzle and damages the offline
// health of what it hits, on the server's copy only. The server takes no more shots than
// the shooter's cadence allows. Its counters are its own; it drives no HUD.
#pragma once
#include <cstdint>

#include "offline/shooter_magazine.h"
#include "online/combat/ShotCheck.h"
#include "online/combat/messages.h"
#include "platform/engine/ref.h"
#include "platform/engine/template.h"
#include "platform/net/net_component.h"

class playershoot_Net : public NetComponent {
public:
    using Wire = combat::wire::playershoot_Net;
    static constexpr int32_t kCmdCmdSpawnBullet = Wire::CmdSpawnBullet::hash;
    static constexpr int32_t kCmdCmdShooRay = Wire::CmdShooRay::hash;
    static constexpr float kRayReach = 15;  // world units
    static constexpr float kRayDamage = 10;

    Template Bullet;
    float speed = 0;
    float fulltime = 0;
    float totalBullets = 0;
    float timeToReload = 0;
    Ref<SceneObject> Bulletrelease;

    static inline float currentBullets = 0;
    static inline float startBullets = 0;
    static inline bool isReloading = false;

    void CmdSpawnBullet() { send<Wire::CmdSpawnBullet>(*this); }
    void CmdShooRay() { send<Wire::CmdShooRay>(*this); }
    // Runs only where a client is active (on the host, inside the server's command).
    void ShootRay();

    void on_start() override;
    void on_update() override;

private:
    void run_CmdSpawnBullet();
    void run_CmdShooRay();
    static bool class_setup();
    static const bool set_up_;

    ShooterMagazine magazine;
    ShotCheck shots_;  // server side
};
