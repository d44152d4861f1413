// Asks the server to spawn the local player's tank. This file holds its command; the spawn
// itself builds on it.
#pragma once
#include <cstdint>

#include "platform/net/net_component.h"

class PlayerSpawner_Net : public NetComponent {
public:
    static constexpr int32_t kCmdCmdSpawnThePlayer = int32_t(0x7316C57Cu);

    void CmdSpawnThePlayer();

private:
    void run_CmdSpawnThePlayer();
    static void receive_CmdSpawnThePlayer(NetComponent* target, NetReader& args);
    static bool class_setup();
    static const bool set_up_;
};
