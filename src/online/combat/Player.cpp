#include "online/combat/Player.h"

#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(Player, type) {}

bool Player::class_setup() {
    net::register_command<Player>(kCmdCmdBroadCastNewPlayerSetup, "CmdBroadCastNewPlayerSetup",
                                  &Player::receive_CmdBroadCastNewPlayerSetup);
    net::register_client_call<Player>(kRpcRpcSetupPlayerOnAllClients, "RpcSetupPlayerOnAllClients",
                                      &Player::receive_RpcSetupPlayerOnAllClients);
    net::register_client_call<Player>(kRpcRpcTakeDamage, "RpcTakeDamage", &Player::receive_RpcTakeDamage);
    net::register_class<Player>("Player", 0);
    return true;
}
const bool Player::set_up_ = Player::class_setup();

// ------------------------------------------------------------------ senders

void Player::CmdBroadCastNewPlayerSetup() {
    if (!net::client_active()) {
        log_error("Command function CmdBroadCastNewPlayerSetup called on server.");
        return;
    }
    if (is_server()) {
        run_CmdBroadCastNewPlayerSetup();
        return;
    }
    NetWriter w = begin_command(kCmdCmdBroadCastNewPlayerSetup);
    send_command(w, "CmdBroadCastNewPlayerSetup");
}

void Player::RpcSetupPlayerOnAllClients() {
    if (!net::server_active()) {
        log_error("RPC Function RpcSetupPlayerOnAllClients called on client.");
        return;
    }
    NetWriter w = begin_client_call(kRpcRpcSetupPlayerOnAllClients);
    send_client_call(w, "RpcSetupPlayerOnAllClients");
}

void Player::RpcTakeDamage(int _amount, const std::string& _sourceID) {
    if (!net::server_active()) {
        log_error("RPC Function RpcTakeDamage called on client.");
        return;
    }
    NetWriter w = begin_client_call(kRpcRpcTakeDamage);
    w.write_int32(_amount);
    w.write_text(_sourceID);
    send_client_call(w, "RpcTakeDamage");
}

// ------------------------------------------------------------------ receivers

void Player::receive_CmdBroadCastNewPlayerSetup(NetComponent* target, NetReader& args) {
    if (!net::server_active()) {
        log_error("Command CmdBroadCastNewPlayerSetup called on client.");
        return;
    }
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<Player*>(target)) self->run_CmdBroadCastNewPlayerSetup();
}

void Player::receive_RpcSetupPlayerOnAllClients(NetComponent* target, NetReader& args) {
    if (!net::client_active()) {
        log_error("RPC RpcSetupPlayerOnAllClients called on server.");
        return;
    }
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<Player*>(target)) self->run_RpcSetupPlayerOnAllClients();
}

void Player::receive_RpcTakeDamage(NetComponent* target, NetReader& args) {
    if (!net::client_active()) {
        log_error("RPC RpcTakeDamage called on server.");
        return;
    }
    int32_t _amount = args.read_int32();
    std::string _sourceID = args.read_text();
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<Player*>(target)) self->run_RpcTakeDamage(_amount, _sourceID);
}

// ------------------------------------------------------------------ bodies

void Player::run_CmdBroadCastNewPlayerSetup() { RpcSetupPlayerOnAllClients(); }

// The first set-up and the restore of defaults belong to the health and respawn behaviour.
void Player::run_RpcSetupPlayerOnAllClients() {}

// Damage, death and the kill credit belong to the health and respawn behaviour.
void Player::run_RpcTakeDamage(int, const std::string&) {}

// ------------------------------------------------------------------ state

bool Player::write_state(NetWriter& w, bool full) {
    return player_state::write(w, {_isDead, currentHealth, username}, dirty_bits(), full);
}

void Player::read_state(NetReader& r, bool full) {
    player_state::Values v{_isDead, currentHealth, username};
    player_state::read(r, v, full);
    if (!r.finish()) return;  // a state that does not read exactly changes nothing
    // Stored straight: no dirty bit, nothing else runs.
    _isDead = v.isDead;
    currentHealth = v.currentHealth;
    username = std::move(v.username);
}
