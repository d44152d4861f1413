// The networked shooter that reports its own hits. On the owner's peer it fires with the
// offline cadence and magazine: the server spawns the visible shell, and the shooter's own
// ray decides whether a player was hit and reports it. The server believes a report only as
// far as its own copy of this shooter allows: the damage is its weapon's, the victim must be
// within its reach, and every report must answer a shot the server saw.
//
// It sits on the tank's root, whose name is the player ID the server checks reports against.
#pragma once
#include <cstdint>
#include <string>

#include "offline/shooter_magazine.h"
#include "online/combat/PlayerWeapon.h"
#include "online/combat/ShotCheck.h"
#include "online/combat/messages.h"
#include "platform/engine/ref.h"
#include "platform/engine/template.h"
#include "platform/net/net_component.h"
#include "platform/ui/widgets.h"

class playershootNet : public NetComponent {
public:
    using Wire = combat::wire::playershootNet;
    static constexpr int32_t kCmdCmdSpawnBullet = Wire::CmdSpawnBullet::hash;
    static constexpr int32_t kCmdCmdPlayerShot = Wire::CmdPlayerShot::hash;

    Template Bullet;                 // the networked shell, spawnable on every peer
    float speed = 0;                 // launch speed, units per second
    float fulltime = 0;              // seconds between two shots
    float totalBullets = 0;          // shots in a full magazine
    float timeToReload = 0;          // seconds of the automatic reload
    Ref<SceneObject> Bulletrelease;  // the muzzle point
    PlayerWeapon weapon;
    // How much farther than weapon.range the server lets a victim stand from the shooter,
    // for the tanks' own size and their movement during a round trip; world units, 0 to 100.
    float reachAllowance = 12;
    // A reported victim must lie within this angle of the turret's last aim, seen from the
    // muzzle, about the vertical (degrees): the aim reaches the server a send interval and a
    // trip late, and the victim stands where the shooter saw it a moment before.
    static constexpr float kAimToleranceDegrees = 25;
    // ... or within this many metres of the aim line: the hit sphere and a tank's half
    // width, which make a victim close by reachable well off the aim.
    static constexpr float kAimSlack = 3;
    // The hit sphere's radius (metres), as the shooter's own ray casts it.
    static constexpr float kHitRadius = 1;

    static inline Ref<Image> playerJoystick;  // the fire stick's image; from the match manager
    static inline float currentBullets = 0;
    static inline float startBullets = 0;
    static inline bool isReloading = false;

    void CmdSpawnBullet() { send<Wire::CmdSpawnBullet>(*this); }
    void CmdPlayerShot(const std::string& _playerID, int _damage, const std::string& sourceID) {
        send<Wire::CmdPlayerShot>(*this, _playerID, _damage, sourceID);
    }
    // Runs only where a client is active.
    void ShootRay();

    void on_start() override;
    void on_update() override;

private:
    void run_CmdSpawnBullet();
    void run_CmdPlayerShot(const std::string& _playerID, int _damage, const std::string& sourceID);
    static bool class_setup();
    static const bool set_up_;

    ShooterMagazine magazine;
    ShotCheck shots_;  // server side
    void refuse(const char* what, const char* why = "more than its shooter could have done");
    // Server side: whether the turret's last aim points at `victim`, and a ray from the muzzle
    // reaches it past every wall.
    bool aimed_at(const SceneObject& victim) const;
    bool in_sight(const SceneObject& victim) const;
};
