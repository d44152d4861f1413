/*
 * Has the server place one networked copy of a template where this object stands. The local
 * player's copy sends a command on creation, and the command's body instantiates the template and
 * hands it to replication.
 */
#include "online/combat/PlayerSpawner_Net.h"

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/net/replication.h"

REGISTER_COMPONENT(PlayerSpawner_Net, type) { type.setting("player", &PlayerSpawner_Net::player); }

bool PlayerSpawner_Net::class_setup() {
    return net::set_up_class<PlayerSpawner_Net, Wire>(
        net::bind<Wire::CmdSpawnThePlayer, &PlayerSpawner_Net::run_CmdSpawnThePlayer>);
}
const bool PlayerSpawner_Net::set_up_ = PlayerSpawner_Net::class_setup();

void PlayerSpawner_Net::on_create() {
    if (!is_local_player()) {
        log_info("Not Local Player");
        return;
    }
    LocalPlayer = true;
    CmdSpawnThePlayer();
    log_info("Local Player");
}

void PlayerSpawner_Net::run_CmdSpawnThePlayer() {
    Replication* net = Replication::current();
    if (!net || !player || served_) return;
    // Set before the attempt, so a failed spawn is not retried; a call turned away for lack of
    // replication or template leaves it clear.
    served_ = true;  // a copy asks once; a client that asks again costs the server nothing
    SceneObject* copy = instantiate(player, position(), identity_rotation());
    if (copy && !net->spawn(copy, player)) destroy(copy);  // no owner: it is the server's
}
