#include "online/combat/PlayerSpawner_Net.h"

#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(PlayerSpawner_Net, type) {}

bool PlayerSpawner_Net::class_setup() {
    net::register_command<PlayerSpawner_Net>(kCmdCmdSpawnThePlayer, "CmdSpawnThePlayer",
                                             &PlayerSpawner_Net::receive_CmdSpawnThePlayer);
    net::register_class<PlayerSpawner_Net>("PlayerSpawner_Net", 0);
    return true;
}
const bool PlayerSpawner_Net::set_up_ = PlayerSpawner_Net::class_setup();

void PlayerSpawner_Net::CmdSpawnThePlayer() {
    if (!net::client_active()) {
        log_error("Command function CmdSpawnThePlayer called on server.");
        return;
    }
    if (is_server()) {
        run_CmdSpawnThePlayer();
        return;
    }
    NetWriter w = begin_command(kCmdCmdSpawnThePlayer);
    send_command(w, "CmdSpawnThePlayer");
}

void PlayerSpawner_Net::receive_CmdSpawnThePlayer(NetComponent* target, NetReader& args) {
    if (!net::server_active()) {
        log_error("Command CmdSpawnThePlayer called on client.");
        return;
    }
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<PlayerSpawner_Net*>(target)) self->run_CmdSpawnThePlayer();
}

// Copying the tank template and spawning it belong to the networked tank spawn.
void PlayerSpawner_Net::run_CmdSpawnThePlayer() {}
