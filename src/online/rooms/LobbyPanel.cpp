#include "online/rooms/LobbyPanel.h"

#include <algorithm>

#include "core/time_rules.h"
#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/matchmaking/online_play.h"
#include "platform/net/net_component.h"

REGISTER_COMPONENT(LobbyPanel, type) {
    type.setting("playerList", &LobbyPanel::playerList)
        .setting("waitingText", &LobbyPanel::waitingText)
        .setting("hiddenUnder", &LobbyPanel::hiddenUnder)
        .setting("roomSize", &LobbyPanel::roomSize, {1, 64, "players"})
        .operation("StartMatch", &LobbyPanel::StartMatch);
}

// On creation, before any message of the new scene can run: the clock of a running match
// may come before this panel's start, and must find this panel to hide.
void LobbyPanel::on_create() {
    lobbypanel = object().ref();
    keptHidden = hiddenUnder;
    isMatchStarted = false;  // a new match scene starts in the lobby, at normal speed
    countdown = -1;
    timescale::resume();
}

// Runs only while the panel shows: hidden before its start, it has shown the controls already.
void LobbyPanel::on_start() {
    keptHidden = hiddenUnder;  // settings given after creation count too
    show_hidden(!object().active_self());
}

void LobbyPanel::show_hidden(bool shown) {
    for (auto& o : hiddenUnder)
        if (SceneObject* obj = o.get()) obj->set_active(shown);
}

void LobbyPanel::on_update() {
    if (auto* t = waitingText.get()) {
        if (countdown >= 0) t->text = "The match starts in " + std::to_string(countdown) + " s";
        else t->text = net::server_active() ? "Press Start when everyone is in." : "Waiting for the host to start...";
    }
    TextLabel* list = playerList.get();
    if (!list) return;
    int size = roomSize;
    if (auto* m = OnlinePlay::current(); m && m->room_size() > 0) size = int(m->room_size());
    std::vector<Player*> players = GameManagerNet::GetAllPlayers();
    std::string text = "Players " + std::to_string(players.size()) + "/" + std::to_string(size);
    for (Player* p : players) text += "\n" + p->username;
    if (text != shown_list_) list->text = shown_list_ = text;
}

void LobbyPanel::StartMatch() {
    isMatchStarted = true;
    startMatch = true;
    HideLobby();
}
