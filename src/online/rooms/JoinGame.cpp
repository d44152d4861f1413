#include "online/rooms/JoinGame.h"

#include "online/rooms/RoomListItem.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/matchmaking/network_manager.h"

REGISTER_COMPONENT(JoinGame, type) {
    type.setting("status", &JoinGame::status)
        .setting("roomListItemTemplate", &JoinGame::roomListItemTemplate)
        .setting("roomListParent", &JoinGame::roomListParent)
        .operation("RefreshRoomList", &JoinGame::RefreshRoomList);
}

void JoinGame::on_start() {
    networkManager = NetworkManager::current();
    if (networkManager && !networkManager->matchmaker()) networkManager->start_matchmaker();
    RefreshRoomList();
}

void JoinGame::set_status(const std::string& text) {
    if (auto* s = status.get()) s->text = text;
}

void JoinGame::RefreshRoomList() {
    ClearRoomList();
    if (!networkManager) return;
    // A build that cannot play online says so where the rooms would be.
    if (const char* why = online_unavailable_reason(); *why) return set_status(why);
    if (!networkManager->matchmaker()) networkManager->start_matchmaker();
    ListMatchesRequest r;
    r.page = 0;
    r.pageSize = 20;
    r.nameFilter = "";
    r.excludePrivate = true;
    r.rating = 0;
    r.domain = 0;
    // The answer may come after this panel is gone (a scene change): it then goes nowhere.
    networkManager->list_matches(
        r, [self = ref<JoinGame>()](bool success, const std::string& info, const std::vector<MatchSummary>* matches) {
            if (auto* panel = self.get()) panel->HandleListMatchesComplete(success, info, matches);
        });
    set_status("Loading...");
}

// The flag and the reason are not looked at: a result with a list is shown whatever it says.
// A result never clears the list, so two refreshes in flight show both answers.
void JoinGame::HandleListMatchesComplete(bool, const std::string&, const std::vector<MatchSummary>* responseData) {
    set_status("");
    if (!responseData) {
        set_status("Could not get room list.");
        return;
    }
    JoinGameDelegate join = [self = ref<JoinGame>()](const MatchSummary& m) {
        if (auto* panel = self.get()) panel->JoinRoom(m);
    };
    for (const MatchSummary& match : *responseData) {
        SceneObject* entry = engine().instantiate(roomListItemTemplate);
        if (!entry) continue;
        if (auto* parent = roomListParent.get()) entry->set_parent(parent, true);
        if (auto* item = entry->get_component<RoomListItem>()) item->Setup(match, join);
        roomList.push_back(Ref<SceneObject>(entry->shared_from_this()));
    }
    if (roomList.empty()) set_status("No rooms at the moment.");
}

void JoinGame::ClearRoomList() {
    for (auto& entry : roomList)
        if (auto* o = entry.get()) destroy(o);
    roomList.clear();
}

void JoinGame::JoinRoom(const MatchSummary& _match) {
    if (networkManager) {
        JoinMatchRequest r;
        r.networkId = _match.networkId;
        r.password = "";
        r.publicClientAddress = "";
        r.privateClientAddress = "";
        r.rating = 0;
        r.domain = 0;
        networkManager->join_match(r);
    }
    ClearRoomList();
    start_routine(WaitForJoin());
}

// Never looks at the join's result: a join that works takes the player to the match scene,
// which ends this routine with its panel.
Routine JoinGame::WaitForJoin() {
    ClearRoomList();
    int countdown = kJoinWaitSeconds;
    while (countdown >= 1) {
        set_status("Joining... (" + std::to_string(countdown) + ")");
        co_await wait_seconds(1.0f);
        --countdown;
    }
    set_status("Failed to connect.");
    co_await wait_seconds(1.0f);
    if (networkManager) {
        if (const auto& info = networkManager->match_info()) {
            networkManager->drop_connection(info->networkId, info->nodeId, 0);
            networkManager->stop_host();
        }
    }
    RefreshRoomList();
}
