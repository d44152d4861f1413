// The networked player tank's health, death and name. This file holds its messages and its
// synchronized state; the damage, death and respawn behaviour builds on them.
#pragma once
#include <cstdint>
#include <string>

#include "online/combat/messages.h"
#include "online/combat/player_state.h"
#include "platform/net/net_component.h"

class Player : public NetComponent {
public:
    using Wire = combat::wire::Player;
    static constexpr int32_t kCmdCmdBroadCastNewPlayerSetup = Wire::CmdBroadCastNewPlayerSetup::hash;
    static constexpr int32_t kRpcRpcSetupPlayerOnAllClients = Wire::RpcSetupPlayerOnAllClients::hash;
    static constexpr int32_t kRpcRpcTakeDamage = Wire::RpcTakeDamage::hash;

    // ---- synchronized variables (bits 1, 2, 4). Read freely; assign only through the
    // setters, which mark the dirty bits that carry the server's values to the clients.
    bool isDead() const { return _isDead; }
    float currentHealth = 100;
    std::string username = "New Player";
    void set_isDead(bool v) { set_sync_var(_isDead, v, player_state::kBitIsDead); }
    void set_currentHealth(float v) { set_sync_var(currentHealth, v, player_state::kBitCurrentHealth); }
    void set_username(const std::string& v) { set_sync_var(username, v, player_state::kBitUsername); }

    // ---- messages (senders; the bodies below run where each arrives)
    void CmdBroadCastNewPlayerSetup() { send<Wire::CmdBroadCastNewPlayerSetup>(*this); }
    void RpcSetupPlayerOnAllClients() { send<Wire::RpcSetupPlayerOnAllClients>(*this); }
    void RpcTakeDamage(int _amount, const std::string& _sourceID) { send<Wire::RpcTakeDamage>(*this, _amount, _sourceID); }

    bool write_state(NetWriter& w, bool full) override;
    void read_state(NetReader& r, bool full) override;

private:
    // Bodies: what the receiving side runs.
    void run_CmdBroadCastNewPlayerSetup();
    void run_RpcSetupPlayerOnAllClients();
    void run_RpcTakeDamage(int _amount, const std::string& _sourceID);

    static bool class_setup();
    static const bool set_up_;

    bool _isDead = false;
};
