#include "online/combat/Player.h"

#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(Player, type) {}

bool Player::class_setup() {
    return net::set_up_class<Player, Wire>(
        net::bind<Wire::CmdBroadCastNewPlayerSetup, &Player::run_CmdBroadCastNewPlayerSetup>,
        net::bind<Wire::RpcSetupPlayerOnAllClients, &Player::run_RpcSetupPlayerOnAllClients>,
        net::bind<Wire::RpcTakeDamage, &Player::run_RpcTakeDamage>);
}
const bool Player::set_up_ = Player::class_setup();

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
