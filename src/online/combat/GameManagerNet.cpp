#include "online/combat/GameManagerNet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "online/combat/Player.h"
#include "online/combat/PlayerSetup.h"
#include "online/combat/playershootNet.h"
#include "online/match/match_state.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(GameManagerNet, type) {
    type.setting("matchSettings", &GameManagerNet::matchSettings)
        .setting("healthBar", &GameManagerNet::healthBar)
        .setting("joystick", &GameManagerNet::joystick)
        .setting("scoreBoard", &GameManagerNet::scoreBoard)
        .setting("timerText", &GameManagerNet::timerText)
        .setting("finalScoreBoard", &GameManagerNet::finalScoreBoard)
        .setting("startButton", &GameManagerNet::startButton)
        .setting("gameTime", &GameManagerNet::gameTime);
}

bool GameManagerNet::class_setup() {
    players.clear();  // the registry starts empty and lives for the whole run
    return net::set_up_class<GameManagerNet, Wire>(net::bind<Wire::RpcSendTime, &GameManagerNet::run_RpcSendTime>,
                                                    net::bind<Wire::RpcLobbyCountdown, &GameManagerNet::run_RpcLobbyCountdown>);
}
const bool GameManagerNet::set_up_ = GameManagerNet::class_setup();

// ------------------------------------------------------------------ registry

void GameManagerNet::RegisterPlayer(const std::string& _netID, Player* _player) {
    // Identity "7" becomes "Player 7", which is both the key and the object's new name. An entry
    // whose reference is empty is replaced, so it does not block its ID.
    if (!_player) return;
    std::string key = PLAYER_ID_PRIFIX + _netID;
    auto it = players.find(key);
    if (it != players.end() && it->second) return;  // the first one keeps the ID
    players[key] = _player->ref<Player>();
    _player->object().name = key;
}

Player* GameManagerNet::GetPlayer(const std::string& _playerID) {
    auto it = players.find(_playerID);
    return it == players.end() ? nullptr : it->second.get();
}

void GameManagerNet::UnRegisterPlayer(const std::string& _playerID) { players.erase(_playerID); }

std::vector<Player*> GameManagerNet::GetAllPlayers() {
    std::vector<Player*> all;
    // Entries whose player no longer resolves are left out, so the list can be shorter than the
    // registry.
    for (auto& [id, p] : players)
        if (Player* player = p.get()) all.push_back(player);
    return all;
}

// ------------------------------------------------------------------ frame

void GameManagerNet::on_create() {
    if (instance && instance.get() != this) log_error("More than one GameManager in scene.");
    else instance = ref<GameManagerNet>();
    Player::playerHealthBar = healthBar;
    playershootNet::playerJoystick = joystick;
    Player::ScoreBoard = scoreBoard;
    hostTime = MatchLength::gameTime * 60;  // read once: a later press is for the next match
    PlayerSetup::startButton = startButton;
    if (!net::server_active()) PlayerSetup::serverCheck = false;  // this peer hosts no more
}

void GameManagerNet::on_destroy() {
    // Hosting stops with the match scene: the next one may be a client's.
    PlayerSetup::serverCheck = false;
}

void GameManagerNet::on_update() {
    if (!LobbyFlags::isMatchStarted && !following_) return;
    if (!seeded_ && net::server_active()) {
        gameTime = hostTime;
        seeded_ = true;
    }
    SetTimer();
    if (PlayerSetup::serverCheck && !net::server_active()) PlayerSetup::serverCheck = false;
    if (PlayerSetup::serverCheck) {
        RpcSendTime(gameTime);
        log_info("RpcSendTime has been called");
    }
}

void GameManagerNet::SetTimer() {
    if (gameTime > 0) {
        gameTime -= delta_time();
        // Whole seconds, without padding: 125.9 left becomes 125 and reads "2:5".
        timerTime = int32_t(std::trunc(gameTime));
        if (TextLabel* label = timerText.get()) label->text = fmt::format("{}:{}", timerTime / 60, timerTime % 60);
    } else if (!check_pending_) {  // one pending check is enough: the first frame at zero decides
        check_pending_ = true;
        start_routine(CheckForTime());
    }
}

Routine GameManagerNet::CheckForTime() {
    co_await wait_seconds(0.1f);
    // Lowered before the decision, so a clock that was raised again can start a new check when it
    // next reaches zero.
    check_pending_ = false;
    if (gameTime > 0) co_return;  // the server's clock says the match goes on
    if (SceneObject* board = finalScoreBoard.get()) board->set_active(true);
    set_time_scale(0);
}

void GameManagerNet::run_RpcSendTime(float time) {
    gameTime = time;
    if (!net::server_active()) following_ = true;
    // The server sends its clock only once its match runs: a player who arrives after the
    // start, or comes back after a lost link, never heard the start, and plays from here.
    if (!net::server_active() && !LobbyFlags::isMatchStarted) {
        LobbyFlags::isMatchStarted = true;
        LobbyFlags::HideLobby();
        log_info("Playing a running match: {} s left", int(std::ceil(time)));
    }
}

void GameManagerNet::run_RpcLobbyCountdown(int seconds) {
    LobbyFlags::countdown = std::clamp(seconds, -1, 3600);
}
