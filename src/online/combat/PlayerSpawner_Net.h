// Asks the server to spawn the local player's tank. This file holds its command; the spawn
// itself builds on it.
#pragma once
#include <cstdint>

#include "online/combat/messages.h"
#include "platform/net/net_component.h"

class PlayerSpawner_Net : public NetComponent {
public:
    using Wire = combat::wire::PlayerSpawner_Net;
    static constexpr int32_t kCmdCmdSpawnThePlayer = Wire::CmdSpawnThePlayer::hash;

    void CmdSpawnThePlayer() { send<Wire::CmdSpawnThePlayer>(*this); }

private:
    void run_CmdSpawnThePlayer();
    static bool class_setup();
    static const bool set_up_;
};
