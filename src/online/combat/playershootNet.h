// The networked shooter that reports its own hits. This file holds its commands and the
// client-only guard of its ray; the firing and magazine build on them.
#pragma once
#include <cstdint>
#include <string>

#include "platform/net/net_component.h"

class playershootNet : public NetComponent {
public:
    static constexpr int32_t kCmdCmdSpawnBullet = int32_t(0x407A6DBEu);
    static constexpr int32_t kCmdCmdPlayerShot = int32_t(0xD6556FFAu);

    void CmdSpawnBullet();
    void CmdPlayerShot(const std::string& _playerID, int _damage, const std::string& sourceID);
    // Runs only where a client is active.
    void ShootRay();

private:
    void run_CmdSpawnBullet();
    void run_CmdPlayerShot(const std::string& _playerID, int _damage, const std::string& sourceID);
    static void receive_CmdSpawnBullet(NetComponent* target, NetReader& args);
    static void receive_CmdPlayerShot(NetComponent* target, NetReader& args);
    static bool class_setup();
    static const bool set_up_;
};
