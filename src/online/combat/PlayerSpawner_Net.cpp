#include "online/combat/PlayerSpawner_Net.h"

#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(PlayerSpawner_Net, type) {}

bool PlayerSpawner_Net::class_setup() {
    return net::set_up_class<PlayerSpawner_Net, Wire>(
        net::bind<Wire::CmdSpawnThePlayer, &PlayerSpawner_Net::run_CmdSpawnThePlayer>);
}
const bool PlayerSpawner_Net::set_up_ = PlayerSpawner_Net::class_setup();

// Copying the tank template and spawning it belong to the networked tank spawn.
void PlayerSpawner_Net::run_CmdSpawnThePlayer() {}
