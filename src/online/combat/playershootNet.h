// The networked shooter that reports its own hits. This file holds its commands and the
// client-only guard of its ray; the firing and magazine build on them.
#pragma once
#include <cstdint>
#include <string>

#include "online/combat/messages.h"
#include "platform/net/net_component.h"

class playershootNet : public NetComponent {
public:
    using Wire = combat::wire::playershootNet;
    static constexpr int32_t kCmdCmdSpawnBullet = Wire::CmdSpawnBullet::hash;
    static constexpr int32_t kCmdCmdPlayerShot = Wire::CmdPlayerShot::hash;

    void CmdSpawnBullet() { send<Wire::CmdSpawnBullet>(*this); }
    void CmdPlayerShot(const std::string& _playerID, int _damage, const std::string& sourceID) {
        send<Wire::CmdPlayerShot>(*this, _playerID, _damage, sourceID);
    }
    // Runs only where a client is active.
    void ShootRay();

private:
    void run_CmdSpawnBullet();
    void run_CmdPlayerShot(const std::string& _playerID, int _damage, const std::string& sourceID);
    static bool class_setup();
    static const bool set_up_;
};
