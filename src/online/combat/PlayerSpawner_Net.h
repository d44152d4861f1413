// On the local player's copy, asks the server once, on creation, to copy `player` at the
// spawner and spawn it on every peer. The copy belongs to the server. In our tank the
// spawner sits on the player's own tank and `player` is its arrival blast: every peer sees
// where the new tank came in, and the blast removes itself.
#pragma once
#include <cstdint>

#include "online/combat/messages.h"
#include "platform/engine/template.h"
#include "platform/net/net_component.h"

class PlayerSpawner_Net : public NetComponent {
public:
    using Wire = combat::wire::PlayerSpawner_Net;
    static constexpr int32_t kCmdCmdSpawnThePlayer = Wire::CmdSpawnThePlayer::hash;

    Template player;  // the same template on every peer, spawnable
    bool LocalPlayer = false;

    void CmdSpawnThePlayer() { send<Wire::CmdSpawnThePlayer>(*this); }

    void on_create() override;

private:
    void run_CmdSpawnThePlayer();
    static bool class_setup();
    static const bool set_up_;

    bool served_ = false;  // server: the request has been served
};
