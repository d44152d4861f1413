#include "online/combat/PlayerSetup.h"

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(PlayerSetup, type) {}

bool PlayerSetup::class_setup() {
    return net::set_up_class<PlayerSetup, Wire>(net::bind<Wire::CmdStartMatch, &PlayerSetup::run_CmdStartMatch>,
                                                 net::bind<Wire::CmdSetUsername, &PlayerSetup::run_CmdSetUsername>,
                                                 net::bind<Wire::RpcStartMatch, &PlayerSetup::run_RpcStartMatch>);
}
const bool PlayerSetup::set_up_ = PlayerSetup::class_setup();

// ------------------------------------------------------------------ bodies

void PlayerSetup::run_CmdStartMatch() {
    if (net::from_peer()) return;  // a start that arrives from a client is ignored
    RpcStartMatch();
}

void PlayerSetup::run_CmdSetUsername(const std::string& playerID, const std::string& username) {
    if (playerID != object().name) return;  // a client may only name itself
    Player* player = GameManagerNet::GetPlayer(playerID);
    if (!player) return;
    log_info("{} has joined!", username);
    player->set_username(username);
}

// Hiding the lobby panel belongs to the lobby's match start.
void PlayerSetup::run_RpcStartMatch() {}
