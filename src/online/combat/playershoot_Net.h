// The networked shooter whose hits the server casts itself. This file holds its commands and
// the client-only guard of its ray; the firing and magazine build on them.
#pragma once
#include <cstdint>

#include "online/combat/messages.h"
#include "platform/net/net_component.h"

class playershoot_Net : public NetComponent {
public:
    using Wire = combat::wire::playershoot_Net;
    static constexpr int32_t kCmdCmdSpawnBullet = Wire::CmdSpawnBullet::hash;
    static constexpr int32_t kCmdCmdShooRay = Wire::CmdShooRay::hash;

    void CmdSpawnBullet() { send<Wire::CmdSpawnBullet>(*this); }
    void CmdShooRay() { send<Wire::CmdShooRay>(*this); }
    // Runs only where a client is active.
    void ShootRay();

private:
    void run_CmdSpawnBullet();
    void run_CmdShooRay();
    static bool class_setup();
    static const bool set_up_;
};
