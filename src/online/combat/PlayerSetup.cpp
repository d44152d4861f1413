#include "online/combat/PlayerSetup.h"

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(PlayerSetup, type) {}

bool PlayerSetup::class_setup() {
    net::register_command<PlayerSetup>(kCmdCmdStartMatch, "CmdStartMatch", &PlayerSetup::receive_CmdStartMatch);
    net::register_command<PlayerSetup>(kCmdCmdSetUsername, "CmdSetUsername", &PlayerSetup::receive_CmdSetUsername);
    net::register_client_call<PlayerSetup>(kRpcRpcStartMatch, "RpcStartMatch", &PlayerSetup::receive_RpcStartMatch);
    net::register_class<PlayerSetup>("PlayerSetup", 0);
    return true;
}
const bool PlayerSetup::set_up_ = PlayerSetup::class_setup();

// ------------------------------------------------------------------ senders

void PlayerSetup::CmdStartMatch() {
    if (!net::client_active()) {
        log_error("Command function CmdStartMatch called on server.");
        return;
    }
    if (is_server()) {
        run_CmdStartMatch();
        return;
    }
    NetWriter w = begin_command(kCmdCmdStartMatch);
    send_command(w, "CmdStartMatch");
}

void PlayerSetup::CmdSetUsername(const std::string& playerID, const std::string& username) {
    if (!net::client_active()) {
        log_error("Command function CmdSetUsername called on server.");
        return;
    }
    if (is_server()) {
        run_CmdSetUsername(playerID, username);
        return;
    }
    NetWriter w = begin_command(kCmdCmdSetUsername);
    w.write_text(playerID);
    w.write_text(username);
    send_command(w, "CmdSetUsername");
}

void PlayerSetup::RpcStartMatch() {
    if (!net::server_active()) {
        log_error("RPC Function RpcStartMatch called on client.");
        return;
    }
    NetWriter w = begin_client_call(kRpcRpcStartMatch);
    send_client_call(w, "RpcStartMatch");
}

// ------------------------------------------------------------------ receivers

void PlayerSetup::receive_CmdStartMatch(NetComponent* target, NetReader& args) {
    if (!net::server_active()) {
        log_error("Command CmdStartMatch called on client.");
        return;
    }
    if (!args.finish()) return;
    // A start that arrives from a client is ignored: only the host starts the match.
    (void)target;
}

void PlayerSetup::receive_CmdSetUsername(NetComponent* target, NetReader& args) {
    if (!net::server_active()) {
        log_error("Command CmdSetUsername called on client.");
        return;
    }
    std::string playerID = args.read_text();
    std::string username = args.read_text();
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<PlayerSetup*>(target)) self->run_CmdSetUsername(playerID, username);
}

void PlayerSetup::receive_RpcStartMatch(NetComponent* target, NetReader& args) {
    if (!net::client_active()) {
        log_error("RPC RpcStartMatch called on server.");
        return;
    }
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<PlayerSetup*>(target)) self->run_RpcStartMatch();
}

// ------------------------------------------------------------------ bodies

void PlayerSetup::run_CmdStartMatch() { RpcStartMatch(); }

void PlayerSetup::run_CmdSetUsername(const std::string& playerID, const std::string& username) {
    if (playerID != object().name) return;  // a client may only name itself
    Player* player = GameManagerNet::GetPlayer(playerID);
    if (!player) return;
    log_info("{} has joined!", username);
    player->set_username(username);
}

// Hiding the lobby panel belongs to the lobby's match start.
void PlayerSetup::run_RpcStartMatch() {}
