// The match scene's manager, present on every peer: the player registry, the hand-over of
// the scene's HUD pieces to the networked player classes, the kill callback the kill feed
// listens to, and the match clock.
//
// The clock: the server seeds it with the chosen length when its match starts, counts it
// down and sends what is left every frame; every client (the host's own too) takes the
// value it receives, and a client counts down on its own between two values, so its label
// runs smoothly. A client whose clock has had a value runs it as the host's does, so every
// peer shows the final scoreboard and stops time when the clock reaches zero. The time is a
// state: the host's own client hears every value, a remote one the newest of each network
// tick, unreliable (a lost one is replaced by the next; the server keeps sending zero after
// the end, so the end reaches every client).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "online/combat/messages.h"
#include "online/match/MatchSettings.h"
#include "online/match/match_state.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/net/net_component.h"
#include "platform/ui/widgets.h"

class Player;

class GameManagerNet : public NetComponent {
public:
    using Wire = combat::wire::GameManagerNet;
    static constexpr int32_t kRpcRpcSendTime = Wire::RpcSendTime::hash;
    static constexpr int32_t kRpcRpcLobbyCountdown = Wire::RpcLobbyCountdown::hash;
    static inline const std::string PLAYER_ID_PRIFIX = "Player ";

    static inline Ref<GameManagerNet> instance;
    // The player registry: player ID ("Player " and the identity number) to player.
    static inline std::map<std::string, Ref<Player>> players;

    // ---- settings
    MatchSettings matchSettings;
    Ref<Image> healthBar;              // the local player's health bar
    Ref<Image> joystick;               // the fire stick's image; its fill shows the magazine
    Ref<SceneObject> scoreBoard;       // shown while the local player is dead
    Ref<TextLabel> timerText;          // the clock, "2:5"
    Ref<SceneObject> finalScoreBoard;  // shown when the clock runs out
    Ref<SceneObject> startButton;      // the host's start button

    OnPlayerKilledCallback onPlayerKilledCallback;
    float hostTime = 0;  // the chosen length, seconds
    float gameTime = 0;  // the match clock, seconds left
    int32_t timerTime = 0;

    static void RegisterPlayer(const std::string& _netID, Player* _player);
    // The player registered under the ID, or null.
    static Player* GetPlayer(const std::string& _playerID);
    static void UnRegisterPlayer(const std::string& _playerID);
    static std::vector<Player*> GetAllPlayers();

    void RpcSendTime(float time) { send<Wire::RpcSendTime>(*this, time); }
    void RpcLobbyCountdown(int seconds) { send<Wire::RpcLobbyCountdown>(*this, seconds); }

    void on_create() override;
    void on_update() override;
    void on_destroy() override;

private:
    void SetTimer();
    Routine CheckForTime();
    void run_RpcSendTime(float time);
    void run_RpcLobbyCountdown(int seconds);
    static bool class_setup();
    static const bool set_up_;

    bool seeded_ = false;     // server: the clock has taken the chosen length
    bool following_ = false;  // client: a time has come from the server
    bool check_pending_ = false;
};
