#include "online/rooms/JoinGame.h"

#include <algorithm>

#include "online/rooms/RoomListItem.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/matchmaking/online_play.h"

REGISTER_COMPONENT(JoinGame, type) {
    type.setting("status", &JoinGame::status)
        .setting("roomListItemTemplate", &JoinGame::roomListItemTemplate)
        .setting("roomListParent", &JoinGame::roomListParent)
        .operation("RefreshRoomList", &JoinGame::RefreshRoomList);
}

void JoinGame::on_start() {
    networkManager = OnlinePlay::current();
    if (networkManager && !networkManager->matchmaker()) networkManager->start_matchmaker();
    RefreshRoomList();
}

void JoinGame::set_status(const std::string& text) {
    if (auto* s = status.get()) s->text = text;
}

void JoinGame::RefreshRoomList() { request_list(""); }

void JoinGame::request_list(std::string notice) {
    ClearRoomList();
    notice_ = std::move(notice);
    if (!networkManager) return;
    if (!networkManager->matchmaker()) networkManager->start_matchmaker();
    // Only the newest listing is shown: taps on Refresh before an answer replace the list,
    // never add to it. The answer may come after this panel is gone (a scene change): it
    // then goes nowhere.
    uint64_t number = ++listRequest_;
    // The request's defaults: the first page of 20 public rooms, any name, rating and domain 0.
    networkManager->list_matches(ListMatchesRequest{}, [self = ref<JoinGame>(), number](bool success, const std::string& info,
                                                                    const std::vector<MatchSummary>* matches) {
        if (auto* panel = self.get(); panel && panel->listRequest_ == number)
            panel->HandleListMatchesComplete(success, info, matches);
    });
    set_status("Loading...");
}

// The flag and the reason are not looked at: a result with a list is shown whatever it says.
// A result replaces what the list showed.
void JoinGame::HandleListMatchesComplete(bool, const std::string&, const std::vector<MatchSummary>* responseData) {
    ClearRoomList();
    set_status(notice_);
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
    if (roomList.empty() && notice_.empty()) set_status("No rooms at the moment.");
}

void JoinGame::ClearRoomList() {
    for (auto& entry : roomList)
        if (auto* o = entry.get()) destroy(o);
    roomList.clear();
}

void JoinGame::JoinRoom(const MatchSummary& _match) {
    // A full room takes no one: said at once, and the list stays.
    if (RoomListItem::is_full(_match)) return set_status(OnlinePlay::kRoomFull);
    ++listRequest_;  // a listing still on its way would bring the entries back
    if (networkManager) {
        networkManager->take_join_failure();  // an old one is not this join's
        networkManager->set_joined_room_size(uint32_t(std::max(0, _match.maxSize)));
        // No password, the addresses left to the service, rating and domain 0: the defaults.
        networkManager->join_match({.networkId = _match.networkId});
    }
    ClearRoomList();
    start_routine(WaitForJoin());
}

bool JoinGame::join_failed() {
    if (!failure_.empty()) return true;
    if (networkManager) failure_ = networkManager->take_join_failure();
    return !failure_.empty();
}

// A join that works takes the player to the match scene, which ends this routine with its
// panel. One that fails is told by the network manager the moment it is known: the
// countdown stops there and the list comes back under the reason.
Routine JoinGame::WaitForJoin() {
    ClearRoomList();
    failure_.clear();
    int countdown = kJoinWaitSeconds;
    while (countdown >= 1 && !join_failed()) {
        set_status("Joining... (" + std::to_string(countdown) + ")");
        for (float waited = 0; waited < 1.0f && !join_failed(); waited += delta_time()) co_await next_frame();
        if (!join_failed()) --countdown;
    }
    if (join_failed()) {
        set_status(failure_);
        log_info("{} ({} of the join wait's {} s left)", failure_, countdown, kJoinWaitSeconds);
        // The network manager has already given the place back and stopped the client.
        request_list(std::exchange(failure_, {}));
        co_return;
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
