// The networked shooter whose hits the server casts itself. This file holds its commands and
// the client-only guard of its ray; the firing and magazine build on them.
#pragma once
#include <cstdint>

#include "platform/net/net_component.h"

class playershoot_Net : public NetComponent {
public:
    static constexpr int32_t kCmdCmdSpawnBullet = int32_t(0x8B8F51E1u);
    static constexpr int32_t kCmdCmdShooRay = int32_t(0x46CABC79u);

    void CmdSpawnBullet();
    void CmdShooRay();
    // Runs only where a client is active.
    void ShootRay();

private:
    void run_CmdSpawnBullet();
    void run_CmdShooRay();
    static void receive_CmdSpawnBullet(NetComponent* target, NetReader& args);
    static void receive_CmdShooRay(NetComponent* target, NetReader& args);
    static bool class_setup();
    static const bool set_up_;
};
