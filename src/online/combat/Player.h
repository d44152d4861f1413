// The networked player tank's health, death, respawn, kill and death counts and name.
// Every client applies damage, death and respawn to its own copy of each player; the host's
// copy is the server's, whose health, death flag and name also reach the clients as state.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "online/combat/messages.h"
#include "online/combat/player_state.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/net/net_component.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"

class Player : public NetComponent {
public:
    using Wire = combat::wire::Player;
    static constexpr int32_t kCmdCmdBroadCastNewPlayerSetup = Wire::CmdBroadCastNewPlayerSetup::hash;
    static constexpr int32_t kRpcRpcSetupPlayerOnAllClients = Wire::RpcSetupPlayerOnAllClients::hash;
    static constexpr int32_t kRpcRpcTakeDamage = Wire::RpcTakeDamage::hash;
    static constexpr int32_t kRpcRpcShowWaiting = Wire::RpcShowWaiting::hash;
    static constexpr float kWaitingRepeatSeconds = 2;  // real seconds between two reminders

    static inline Ref<Image> playerHealthBar;   // the local player's HUD bar; from the match manager
    static inline Ref<SceneObject> ScoreBoard;  // shown while the local player is dead

    // ---- settings
    Ref<Image> MovingHealthBar;  // the bar that travels with this tank
    // Where a dead tank waits: under the middle of the map, out of sight and inside the box
    // networked positions are carried in.
    Vec3 disPosition{0, -24, 0};
    float maxhealth = 100;
    std::vector<Ref<Component>> disableOnDeath;

    Ref<Camera> MainCamera;
    Ref<SceneObject> MainCameraGO;
    bool waitingForRejoin = false;  // its link is lost and its tank waits for it to come back
    int32_t kills = 0;  // as seen by this peer
    int32_t deaths = 0;
    std::vector<bool> wasEnabled;
    bool firstSetup = true;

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
    void RpcTakeDamage(int _amount, const std::string& _sourceID) {
        send<Wire::RpcTakeDamage>(*this, _amount, _sourceID);
    }
    void RpcShowWaiting(int waiting) { send<Wire::RpcShowWaiting>(*this, waiting); }

    void SetupPlayer() { CmdBroadCastNewPlayerSetup(); }
    void SetDefault();

    void on_start() override;
    void on_update() override;

    bool write_state(NetWriter& w, bool full) override;
    void read_state(NetReader& r, bool full) override;

private:
    bool ownerSetupTaken_ = false;  // on the server: the owning client's one set-up request has run

    // Bodies: what the receiving side runs.
    void run_CmdBroadCastNewPlayerSetup();
    void run_RpcSetupPlayerOnAllClients();
    void run_RpcTakeDamage(int _amount, const std::string& _sourceID);
    void run_RpcShowWaiting(int waiting);
    // On the server: says when this player's tank starts or stops waiting for its client.
    void tell_waiting();
    bool toldWaiting_ = false;
    bool everOwned_ = false;
    float sinceToldWaiting_ = 0;

    void RecordEnabledStates();
    void Die(const std::string& _sourceID);
    Routine Respawn();
    // Puts the tank somewhere on every peer; only the server's call moves it.
    void move_to(Vec3 position, Quat rotation);
    void set_collider_enabled(bool on);
    void show_health(Image* bar) const;
    void show_bar_while_alive();

    static bool class_setup();
    static const bool set_up_;

    bool _isDead = false;
};
