/*
 * Runs a quick match as a chain of answers that arrive later. FindMatch asks for a listing,
 * on_list drops the rooms known to be gone and lets choose pick one, and the result goes either to
 * the room list's JoinRoom or to host. After host, on_update watches for a refusal or a timeout.
 * The request number ties an answer to the newest search, and hosting_ blocks further searches
 * while a room is awaited.
 */
#include "online/rooms/QuickMatch.h"

#include <algorithm>

#include "core/prefs_keys.h"
#include "online/rooms/JoinGame.h"
#include "online/rooms/RoomListItem.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/matchmaking/online_play.h"
#include "platform/net/replication.h"
#include "platform/prefs/preference_store.h"
#ifndef __EMSCRIPTEN__
#include "online/rooms/RoomServer.h"
#endif

REGISTER_COMPONENT(QuickMatch, type) {
    type.setting("join", &QuickMatch::join)
        .setting("status", &QuickMatch::status)
        .setting("roomName", &QuickMatch::roomName)
        .setting("roomSize", &QuickMatch::roomSize)
        .setting("bots", &QuickMatch::bots)
        .operation("FindMatch", &QuickMatch::FindMatch);
}

std::optional<MatchSummary> QuickMatch::choose(const std::vector<MatchSummary>& rooms) {
    const MatchSummary* best = nullptr;
    for (const MatchSummary& r : rooms) {
        // A room that states no size is passed over, since its free places cannot be told.
        if (r.maxSize <= 0 || RoomListItem::is_full(r)) continue;
        // The first usable room is taken even with no people in it. After that only a strictly
        // larger count replaces it: of rooms with 2, 3 and 3 people, the second is chosen.
        if (!best || r.human_players() > best->human_players()) best = &r;
    }
    if (!best) return std::nullopt;
    return *best;
}

void QuickMatch::set_status(const std::string& text) {
    if (auto* s = status.get()) s->text = text;
}

void QuickMatch::FindMatch() {
    OnlinePlay* m = OnlinePlay::current();
    Replication* n = Replication::current();
    // No search starts while a network session runs or a hosted room is awaited. A tap during a
    // listing does pass, and its higher number makes the earlier answer void.
    if (!m || (n && n->running()) || hosting_) return;
    ListMatchesRequest r;
    r.pageSize = kListSize;
    r.excludePrivate = true;
    uint64_t number = ++request_;
    m->list_matches(r, [self = ref<QuickMatch>(), number](bool, const std::string& why,
                                                         const std::vector<MatchSummary>* rooms) {
        if (auto* q = self.get(); q && q->request_ == number) q->on_list(rooms, why);
    });
    set_status("Finding a match...");
}

void QuickMatch::on_list(const std::vector<MatchSummary>* rooms, const std::string& why) {
    // A null list means the request failed and ends the search; an empty one is a valid answer and
    // leads to hosting.
    if (!rooms) {
        log_info("Quick match: no room list ({})", why);
        set_status("Quick match: the matchmaking service cannot be reached.");
        return;
    }
    // Rooms whose host this game has just found gone stay listed until the service misses
    // their heartbeats; they are passed over meanwhile.
    std::vector<MatchSummary> open;
    OnlinePlay* m = OnlinePlay::current();
    for (const MatchSummary& r : *rooms)
        if (!m || !m->seen_gone(r.networkId)) open.push_back(r);
    if (auto room = choose(open)) {
        log_info("Quick match: joining room {} ({} of {} places, {} people)", room->networkId, room->currentSize,
                 room->maxSize, room->human_players());
        if (auto* list = join.get()) list->JoinRoom(*room);
        return;
    }
    host();
}

void QuickMatch::host() {
    OnlinePlay* m = OnlinePlay::current();
    if (!m) return;
    // The clamp to at least 3 also keeps the upper bound for bots, size - 2, at 1 or more. With
    // roomSize 6 and bots 4 all four are asked for; with roomSize 2 the room gets 3 places and one
    // bot.
    int size = std::clamp(roomSize, kMinRoomSize, kMaxRoomSize);
#ifndef __EMSCRIPTEN__
    // A page cannot start the bots' processes: there the room waits for people alone.
    if (RoomServer* rs = RoomServer::current()) rs->host_for_player(size, std::clamp(bots, 0, size - 2));
#endif
    m->take_create_failure();  // an old one is not this room's
    CreateMatchRequest r;
    r.name = roomName.empty() ? "Quick match" : roomName;
    r.size = uint32_t(size);
    r.advertise = true;
    r.hostName = prefs().get_text(keys::Username, kDefaultPlayerName);
    log_info("Quick match: no open room; hosting \"{}\" for {}", r.name, size);
    // JoinRoom stores the joined room's size here, so the number from an earlier join is cleared
    // before hosting.
    m->set_joined_room_size(0);
    m->create_match(r);
    hosting_ = true;
    host_wait_ = 0;
    set_status("Hosting a match with bots...");
}

// The room's answer: a created one takes the player to the match; a refusal is shown.
void QuickMatch::on_update() {
    if (!hosting_) return;
    OnlinePlay* m = OnlinePlay::current();
    if (!m) return;
    std::string failure = m->take_create_failure();
    // Unscaled time, so the wait runs in real seconds even when game time is slowed or stopped.
    host_wait_ += Engine::instance().unscaled_delta_time();
    // A reported failure ends the wait at once; silence ends it after kHostAnswerSeconds, and
    // either way FindMatch works again.
    if (failure.empty() && host_wait_ < kHostAnswerSeconds) return;
    hosting_ = false;
    if (failure.empty()) failure = "no answer";
    log_info("Quick match: the room was not hosted: {}", failure);
    set_status("Quick match: could not host a match (" + failure + ").");
}
