#include "platform/matchmaking/online_play.h"

#include <enet/enet.h>

#include <algorithm>

#include "platform/engine/log.h"
#include "platform/net/relay_leg.h"
#include "platform/net/replication.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/main_loop.h"
#else
#include "platform/relay/relay_ticket.h"
#endif

namespace {

OnlinePlay* g_current = nullptr;

// A host bound to one address that others can reach states it; a wildcard or loopback bind
// leaves the service to use the address the request came from.
bool states_its_address(const std::string& bind) {
    return !bind.empty() && bind != "0.0.0.0" && bind != "::" && bind.rfind("127.", 0) != 0 && bind != "localhost";
}

}  // namespace

OnlinePlay::OnlinePlay(OnlinePlayOptions options) : options_(std::move(options)) {
    std::string why;
    if (uses_service() && !parse_service_url(options_.matchmaker_url, service_, why))
        log_error("Matchmaking address \"{}\" is not usable: {}", options_.matchmaker_url, why);
    if (g_current) log_error("A second network manager was made; the first stays the current one");
    else g_current = this;
}

OnlinePlay::~OnlinePlay() {
    // No frame will deliver a result any more: a room still held is dropped here and now, so
    // the host quitting frees its room at once instead of after the heartbeat timeout.
    if (match_info_ && match_info_->networkId != 0 && matchmaker_) {
        std::string why;
        DropConnectionRequest r{match_info_->networkId, match_info_->nodeId, match_info_->accessToken, 0};
        if (!matchmaker_->drop_now(r, why)) log_warning("The room was not dropped on the way out: {}", why);
    }
    matchmaker_.reset();
    if (g_current == this) g_current = nullptr;
}

OnlinePlay* OnlinePlay::current() { return g_current; }

Replication* OnlinePlay::net() const { return Replication::current(); }

void OnlinePlay::start_matchmaker() {
    if (matchmaker_ || !uses_service()) return;
    MatchmakingClient::Options o;
    o.service = service_;
    o.timeout_seconds = std::clamp(options_.request_timeout, 0.1, 60.0);
    if (options_.start_local_service) {
        auto start = options_.start_local_service;
        ServiceAddress at = service_;
        o.on_unreachable = [start, at] { return start(at); };
    }
    matchmaker_ = std::make_unique<MatchmakingClient>(std::move(o));
}

// ------------------------------------------------------------------ requests

void OnlinePlay::create_match(CreateMatchRequest request) {
    if (!uses_service()) {
        create_failure_ = kNoService;
        return;
    }
    start_matchmaker();
    // Held open until the answer: the service probes it meanwhile.
    reserved_port_ = held_port_.hold(options_.bind_address);
    if (reserved_port_ == 0) {
        log_error("Cannot create a room: no free game port on {}", options_.bind_address);
        create_failure_ = "no free game port";
        return;
    }
    request.port = reserved_port_;
#ifndef __EMSCRIPTEN__  // a page serves no rooms
    if (!options_.server_secret.empty()) {
        request.serverTime = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
        request.serverMac = sign_text(options_.server_secret, matchmaking::server_signed_text(request));
    }
#endif
    if (request.publicClientAddress.empty() && states_its_address(options_.bind_address))
        request.publicClientAddress = options_.bind_address + ":" + std::to_string(reserved_port_);
    uint16_t port = reserved_port_;
    uint32_t size = request.size;
    bool plays = request.hostPlays;
    matchmaker_->create_match(request, [this, port, size, plays](bool ok, const std::string& why, const MatchInfo& info) {
        reserved_port_ = port;
        room_size_ = size;
        host_plays_ = plays;
        on_match_created(ok, why, info);
    });
}

void OnlinePlay::list_matches(const ListMatchesRequest& request, ListCallback done) {
    if (!uses_service()) return done(false, kNoService, nullptr);
    start_matchmaker();
    matchmaker_->list_matches(request, std::move(done));
}

void OnlinePlay::join_match(const JoinMatchRequest& request) {
    if (!uses_service()) {
        join_failure_ = kJoinFailed;
        return;
    }
    start_matchmaker();
    matchmaker_->join_match(
        request, [this](bool ok, const std::string& why, const MatchInfo& info) { on_match_joined(ok, why, info); });
}

bool OnlinePlay::join_direct(const std::string& host, uint16_t port) {
    Replication* n = net();
    if (host.empty() || port == 0 || !n || n->running()) return false;
    MatchInfo info;  // network id 0: no place in the service to drop
    info.address = host;
    info.port = port;
    info.direct = true;
    on_match_joined(true, "", info);
    return match_info_.has_value();
}

void OnlinePlay::drop_connection(uint64_t networkId, uint16_t nodeId, int domain) {
    if (!match_info_ || match_info_->networkId != networkId || match_info_->nodeId != nodeId) {
        log_warning("Drop of node {} in room {} skipped: this process holds no such place", nodeId, networkId);
        return;
    }
    DropConnectionRequest r{networkId, nodeId, match_info_->accessToken, domain};
    if (!uses_service()) {
        match_info_.reset();
        hosting_room_ = false;
        return;
    }
    start_matchmaker();
    match_info_.reset();
    hosting_room_ = false;
    matchmaker_->drop_connection(r, [this](bool ok, const std::string& why) { on_drop_connection(ok, why); });
}

void OnlinePlay::stop_host() {
    Replication* n = net();
    if (rejoin_.active) {  // leaving while reconnecting: no more tries
        rejoin_.active = false;
        stop_asked_ = true;
    }
    if (!n || !n->running()) return;
    stop_asked_ = true;
    n->stop();
}

// ------------------------------------------------------------------ handlers

// Holds the room created or joined, unless this process already plays (a second tap
// answered late, a join after a create): that room is not wanted, and its place goes back
// to the service at once.
bool OnlinePlay::hold_match(const MatchInfo& info, bool hosting) {
    Replication* n = net();
    if (!n || n->running()) {
        log_warning("Room {} given back: this process is already playing", info.networkId);
        matchmaker_->drop_connection({info.networkId, info.nodeId, info.accessToken, 0},
                                     [](bool, const std::string&) {});
        return false;
    }
    match_info_ = info;
    hosting_room_ = hosting;
    return true;
}

void OnlinePlay::on_match_created(bool success, const std::string& extendedInfo, const MatchInfo& info) {
    held_port_.release();
    if (!success) {
        log_error("The room was not created: {}", extendedInfo);
        create_failure_ = extendedInfo.empty() ? kJoinFailed : extendedInfo;
        return;
    }
    if (!hold_match(info, true)) return;
    Replication* n = net();
    log_info("Room {} created", info.networkId);
    n->max_clients = std::max(1, int(room_size_) - host_place());  // a host that plays takes one of the room's places
    n->on_disconnected = [this](const std::string& why) { last_disconnect_ = why; };
    leg_ = host_leg_for(info);
    ticket_asked_ = false;
#ifdef __EMSCRIPTEN__
    if (!leg_) {  // a page has no UDP: its players reach it through the relay or not at all
        log_error("Room {} has no relay a page can reach", info.networkId);
        stop_reason_ = kHostUnreachable;
        drop_held_match();
        return;
    }
#endif
    bool hosting =
        start_over_leg([this](Replication& r) { return r.start_host(reserved_port_, options_.bind_address, onlineScene); });
    if (!hosting) {
        log_error("The room was dropped: hosting could not start on {}:{}", options_.bind_address, reserved_port_);
        create_failure_ = "hosting could not start";
        drop_held_match();
        return;
    }
    reported_size_ = reported_humans_ = 0;
    next_heartbeat_ = {};
}

void OnlinePlay::on_match_joined(bool success, const std::string& extendedInfo, const MatchInfo& info) {
    if (!success) {
        log_error("The room was not joined: {}", extendedInfo);
        join_failure_ = join_failure_for(extendedInfo);
        return;
    }
    if (!hold_match(info, false)) return;
    if (info.networkId) log_info("Room {} joined; connecting to its host", info.networkId);
    else log_info("Joining the match at {}:{} directly", info.address, info.port);
    last_disconnect_.clear();
    in_match_ = false;
    rejoin_ = {};
    joining_ = true;
    joined_at_ = std::chrono::steady_clock::now();
    joining_room_ = info.networkId;
    double answer = std::clamp(options_.host_answer_timeout, 0.5, 60.0);
    reach_by_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(answer * 1000));
    if (!connect_to_host()) {
        joining_ = false;
        join_failure_ = kHostUnreachable;
        drop_held_match();
    }
}

bool OnlinePlay::connect_to_host() {
    Replication* n = net();
    if (!n || !match_info_) return false;
    n->on_disconnected = [this](const std::string& why) { on_client_disconnected(why); };
    n->on_connected = [this] {
        joining_ = false;
        in_match_ = true;
        if (rejoin_.active) log_info("Back in the match after a lost link");
        rejoin_.active = false;
    };
#ifdef __EMSCRIPTEN__
    if (rejoin_.active) return rejoin_through_relay();
#else
    // A rejoin goes the way that got in; a first join tries the room's paths in turn.
    if (rejoin_.active && paths_.trying) return n->start_client(paths_.trying->host, paths_.trying->port);
#endif
    return start_join_tries();
}

const char* OnlinePlay::join_failure_for(const std::string& why) {
    // The service's and the host's own words for a room without a free place, and for a
    // room that is no more.
    if (why.find("full") != std::string::npos) return kRoomFull;
    if (why.find("no such room") != std::string::npos || why == Replication::kServerLeft) return kHostLeft;
    if (why == Replication::kServerUnreachable || why == Replication::kServerLost) return kHostUnreachable;
    return kJoinFailed;
}

void OnlinePlay::on_client_disconnected(const std::string& why) {
    if (next_path_after_disconnect()) return;
    last_disconnect_ = why;
    if (in_match_ && why == Replication::kServerLost && relayed_player() && !relay_still_there()) return give_up_relay();
    if (joining_) {
        // Not yet in: the room list says why at once.
        joining_ = false;
        join_failure_ = join_failure_for(why);
        return;
    }
    if (rejoin_.active) return;  // one more try that did not get through; the next follows
    if (!in_match_ || why != Replication::kServerLost) return;
    // A link lost in the middle of a match (a phone that switched apps, a tunnel): the host
    // keeps the player's tank for its rejoin window, so try to get back to it.
    Replication* n = net();
    auto now = std::chrono::steady_clock::now();
    double window = n ? std::clamp(double(n->rejoin_window), 0.0, 600.0) : 0.0;
    if (window <= 0) return;
    rejoin_.active = true;
    rejoin_.until = now + std::chrono::milliseconds(int64_t(window * 1000));
    rejoin_.next_try = now;
    log_info("Reconnecting to the host for up to {} s", window);
}

// While a rejoin runs, play has not stopped: the match stays on screen. Returns whether it
// still runs.
bool OnlinePlay::keep_rejoining() {
    if (!rejoin_.active) return false;
    auto now = std::chrono::steady_clock::now();
    // Wall-clock time: the host's window counts real seconds, whatever the game's time scale.
    if (now >= rejoin_.until || !match_info_) {
        rejoin_.active = false;
        log_info("Gave up reconnecting to the host");
        return false;
    }
    if (rejoin_.room_gone) {
        // The service forgot the room once its host's heartbeats stopped: the host has gone
        // (its machine too, or its port would have said so), which a lost link of our own
        // never shows, as the service either cannot be reached or still has the room.
        rejoin_.active = false;
        log_info("The service no longer has the room: its host has gone");
        note_gone(match_info_->networkId);
        last_disconnect_ = Replication::kServerLeft;
        return false;
    }
    ask_after_room();
    if (now < rejoin_.next_try) return true;
    rejoin_.next_try = now + std::chrono::milliseconds(int64_t(kRejoinRetrySeconds * 1000));
    connect_to_host();
    return true;
}

void OnlinePlay::ask_after_room() {
#ifndef __EMSCRIPTEN__  // a page asks for a fresh relay ticket anyway, and is told there
    auto now = std::chrono::steady_clock::now();
    if (!matchmaker_ || !match_info_ || match_info_->networkId == 0 || rejoin_.room_asked ||
        now < rejoin_.next_room_check)
        return;
    rejoin_.room_asked = true;
    rejoin_.next_room_check = now + std::chrono::milliseconds(int64_t(kRoomCheckSeconds * 1000));
    const uint64_t room = match_info_->networkId;
    // The ticket request names the room and proves our place in it; its refusal says
    // whether the room is still there.
    RelayTicketRequest r{room, match_info_->nodeId, match_info_->accessToken};
    matchmaker_->relay_ticket(r, [this, room](bool ok, const std::string& why, const RelayTicketInfo&) {
        rejoin_.room_asked = false;
        if (!rejoin_.active || !match_info_ || match_info_->networkId != room) return;  // play has moved on
        if (!ok && why.find("no such room") != std::string::npos) rejoin_.room_gone = true;
    });
#endif
}

void OnlinePlay::on_drop_connection(bool success, const std::string& extendedInfo) {
    if (success) log_info("Left the room");
    else log_info("The room could not be left cleanly: {}", extendedInfo);
}

void OnlinePlay::drop_held_match() {
    if (match_info_ && match_info_->networkId == 0) match_info_.reset();  // a direct join: no place to give back
    if (match_info_) drop_connection(match_info_->networkId, match_info_->nodeId, 0);
}

// ------------------------------------------------------------------ every frame

void OnlinePlay::begin_frame() {
    held_port_.answer_probes();
    if (matchmaker_) matchmaker_->poll();
    watch_link_paths();
#ifdef __EMSCRIPTEN__
    watch_page_link();
#endif
    give_up_silent_host();
    watch_gone_host();
    note_failed_join();
    watch_play();
    send_heartbeat();
}

void OnlinePlay::note_gone(uint64_t networkId) {
    if (networkId == 0) return;
    auto now = std::chrono::steady_clock::now();
    std::erase_if(gone_rooms_, [&](const auto& g) { return now - g.second > std::chrono::seconds(60); });
    if (gone_rooms_.size() < 256) gone_rooms_[networkId] = now;
}

bool OnlinePlay::seen_gone(uint64_t networkId) const {
    auto it = gone_rooms_.find(networkId);
    return it != gone_rooms_.end() &&
           std::chrono::steady_clock::now() - it->second < std::chrono::milliseconds(int64_t(kGoneRoomSeconds * 1000));
}

// A join that got in is no longer watched; one refused because its host has gone or never
// answered marks its room.
void OnlinePlay::note_failed_join() {
    if (in_match_) joining_room_ = 0;
    if (joining_room_ == 0 || join_failure_.empty()) return;
    if (join_failure_ == kHostLeft || join_failure_ == kHostUnreachable) note_gone(joining_room_);
    joining_room_ = 0;
}

void OnlinePlay::give_up_silent_host() {
    Replication* n = net();
    if (!joining_ || !n || n->connected() || std::chrono::steady_clock::now() < reach_by_) return;
    log_info("The host did not let us in within {} s", std::clamp(options_.host_answer_timeout, 0.5, 60.0));
    joining_ = false;
    join_failure_ = kHostUnreachable;
    stop_asked_ = true;  // the room list says why; play stops as if asked
    n->stop();
}

void OnlinePlay::watch_play() {
    Replication* n = net();
    bool playing = n && (n->running());
    if (playing) {
        was_playing_ = true;
        return;
    }
    if (!was_playing_) return;
    if (!stop_asked_ && keep_rejoining()) return;
    rejoin_.active = false;
    was_playing_ = false;
    // A join that failed on the way in is told on the room list, not as a lost match.
    bool was_in = in_match_ || hosting_room_;
    in_match_ = joining_ = false;
    std::string why = stop_asked_ ? "" : (last_disconnect_.empty() ? "the match stopped" : last_disconnect_);
    stop_asked_ = false;
    last_disconnect_.clear();
    drop_held_match();
    leg_.reset();
    paths_ = {};
    if (!why.empty() && was_in) {
        stop_reason_ = relay_lost_                       ? std::string(kRelayLost)
                       : why == Replication::kServerLeft ? std::string(kHostLeft)
                                                        : "Disconnected: " + why;
        log_info("{}", stop_reason_);
    }
    relay_lost_ = false;
    if (offlineScene >= 0 && Engine::instance().active_scene_index() != offlineScene)
        Engine::instance().load_scene(offlineScene);
}


void OnlinePlay::send_heartbeat() {
    Replication* n = net();
    if (!hosting_room_ || !match_info_ || !matchmaker_ || !n || !net::server_active()) return;
    // Welcomed players only: a lost player's waiting tank gives way to a new one, so it must
    // not make the room look full to those looking for one.
    int players = std::clamp(host_place() + n->players(), host_place(), std::max(1, int(room_size_)));
    int humans = std::clamp(room_humans.value_or(players), 0, players);
    auto now = std::chrono::steady_clock::now();
    // Wall-clock time: the service counts real seconds, whatever the game's time scale.
    if (players == reported_size_ && humans == reported_humans_ && now < next_heartbeat_) return;
    reported_size_ = players;
    reported_humans_ = humans;
    next_heartbeat_ = now + std::chrono::milliseconds(int(kHeartbeatSeconds * 1000));
    HeartbeatRequest r{match_info_->networkId, match_info_->nodeId, match_info_->accessToken, players, humans};
    matchmaker_->heartbeat(r, [](bool ok, const std::string& why) {
        if (!ok) log_warning("Room heartbeat refused: {}", why);
    });
}
