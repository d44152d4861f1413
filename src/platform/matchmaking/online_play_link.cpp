// The network manager's link to the host: which path a joiner takes (join_route.h), the
// relay leg under the replication layer for a joiner through the relay and for a host whose
// room has a relay, and what the player is told when the relay refuses or goes. The server
// and client sessions never know which path their ENet host's datagrams take.
#include <enet/enet.h>

#include "platform/engine/log.h"
#include "platform/matchmaking/online_play.h"
#include "platform/net/replication.h"
#include "platform/net/datagram_socket.h"
#include "platform/net/relay_leg.h"
#include "platform/relay/relay_wire.h"
#ifdef __EMSCRIPTEN__
#include "platform/web/main_loop.h"
#include "platform/web/websocket_link.h"
#endif

using net::RelayLeg;

namespace {

const char* path_name(JoinPath::Kind k) {
    switch (k) {
    case JoinPath::Kind::Private: return "the host's private address";
    case JoinPath::Kind::Public: return "the host's public address";
    case JoinPath::Kind::Relay: return "the relay";
    }
    return "?";
}

// The relay's UDP address from "HOST:PORT"; false when it is not one or the name does not resolve.
bool relay_address(const std::string& text, ENetAddress& out) {
    std::string host;
    uint16_t port = 0;
    if (!split_host_port(text, host, port) || enet_address_set_host(&out, host.c_str()) != 0) return false;
    out.port = port;
    return true;
}

// Where this game sends what is for a room's relay: its UDP address; a page reaches the
// relay over its WebSocket endpoint (start_over_leg), at the address standing for it.
bool relay_of([[maybe_unused]] const std::string& udp, [[maybe_unused]] const std::string& ws, ENetAddress& out) {
#ifdef __EMSCRIPTEN__
    if (ws.empty()) return false;
    out = websocket_link::relay_stand_in();
    return true;
#else
    return relay_address(udp, out);
#endif
}

bool leg_failed(const RelayLeg& leg) { return leg.state() != RelayLeg::State::Dialing && leg.state() != RelayLeg::State::Open; }

}  // namespace

// ------------------------------------------------------------------ a joiner's paths

bool OnlinePlay::start_join_tries() {
    paths_ = {};
    leg_.reset();
    relay_lost_ = false;
    if (!match_info_) return false;
#ifdef __EMSCRIPTEN__
    paths_.left = join_paths(*match_info_, RelayMode::Always);  // a page sends no UDP
#else
    paths_.left = join_paths(*match_info_, options_.relay);
#endif
    if (paths_.left.empty()) log_warning("Room {} gives no way to its host this game may use", match_info_->networkId);
    return try_next_path();
}

bool OnlinePlay::try_next_path() {
    Replication* n = net();
    if (!n || !match_info_) return false;
    while (!paths_.left.empty()) {
        JoinPath p = paths_.left.front();
        paths_.left.erase(paths_.left.begin());
        paths_.trying = p;
        paths_.started = std::chrono::steady_clock::now();
        leg_.reset();
        if (!p.direct()) {
            ENetAddress at{};
            if (!relay_of(match_info_->relayUdp, match_info_->relayWs, at)) {
                log_warning("The room's relay \"{}\" is not an address", match_info_->relayUdp);
                continue;
            }
            leg_ = std::make_shared<RelayLeg>(RelayLeg::Role::Player, at, match_info_->ticket);
#ifdef __EMSCRIPTEN__
            p.host = websocket_link::kRelayStandIn;  // ENet connects to the relay, which stands for the host
            p.port = websocket_link::kRelayStandInPort;
#endif
        }
        log_info("Joining through {}", path_name(p.kind));
        if (start_over_leg([&p](Replication& r) { return r.start_client(p.host, p.port); })) return true;
    }
    paths_.trying.reset();
    leg_.reset();
    return false;
}

// A try that ended before it got in: the next path, when there is one. The client has
// stopped itself; starting the next one in the same frame keeps play going.
bool OnlinePlay::next_path_after_disconnect() {
    if (!joining_ || paths_.left.empty()) return false;
    log_info("No way in through {}; trying the next path", paths_.trying ? path_name(paths_.trying->kind) : "?");
    return try_next_path();
}

// Every frame while a join is under way or a relayed match is played.
void OnlinePlay::watch_link_paths() {
    Replication* n = net();
    if (!n) return;
    if (joining_ && paths_.trying && paths_.trying->direct() && !n->connected()) {
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - paths_.started).count();
        if (waited >= kDirectTrySeconds && !paths_.left.empty()) {
            log_info("{} did not answer within {} s", path_name(paths_.trying->kind), kDirectTrySeconds);
            n->stop();  // a stop asked for reports no failure
            if (!try_next_path()) {
                joining_ = false;
                join_failure_ = kHostUnreachable;
            }
        }
    }
    watch_player_leg();
    keep_host_leg();
}

void OnlinePlay::watch_gone_host() {
#ifndef __EMSCRIPTEN__  // a page reaches its host only through the relay, which tells it
    Replication* n = net();
    if (!n || hosting_room_ || !(in_match_ || rejoin_.active || joining_) || !paths_.trying ||
        !paths_.trying->direct())
        return;
    ENetAddress host{};
    if (enet_address_set_host_ip(&host, paths_.trying->host.c_str()) != 0) return;
    host.port = paths_.trying->port;
    if (net::refused_at(host) < joined_at_) return;
    if (joining_ && !in_match_ && !paths_.left.empty()) return;  // another path may still reach it
    if (match_info_) note_gone(match_info_->networkId);
    if (joining_ && !in_match_) {
        // On the way in, with no other path left: the room list says so at once.
        log_info("The host's game port is closed: the room's game has gone");
        joining_ = false;
        join_failure_ = kHostUnreachable;
        stop_asked_ = true;
        n->stop();
        return;
    }
    log_info("The host's game port is closed: its game has gone");
    rejoin_.active = false;
    if (n->running()) {
        stop_asked_ = false;
        n->stop();
    }
    last_disconnect_ = Replication::kServerLeft;  // told as a host that left
#endif
}

void OnlinePlay::watch_player_leg() {
    Replication* n = net();
    if (!leg_ || leg_->role() != RelayLeg::Role::Player || !n || !n->client_active() || !leg_failed(*leg_)) return;
    if (joining_) {
        // Refused or unanswered on the way in: the room list says why.
        bool full = leg_->state() == RelayLeg::State::Refused &&
                    leg_->refusal() == uint8_t(relay::WelcomeStatus::RelayFull);
        log_info("The relay {} the join", full ? "is full for" : "did not take");
        joining_ = false;
        join_failure_ = full ? kRelayFull : kHostUnreachable;
    } else {
        log_info("The relay closed the link (reason {})", leg_->close_reason());
        give_up_relay();
    }
    n->stop();
}

bool OnlinePlay::relayed_player() const { return leg_ && leg_->role() == RelayLeg::Role::Player; }

// Over UDP a silent relay and a silent host look the same; a page's WebSocket says when the
// relay has gone, so a lost host behind a relay still there is reconnected to.
bool OnlinePlay::relay_still_there() const {
#ifdef __EMSCRIPTEN__
    return leg_ && leg_->state() == RelayLeg::State::Open;
#else
    return false;
#endif
}

bool OnlinePlay::start_over_leg(const std::function<bool(Replication&)>& start) {
    Replication* n = net();
    if (!n) return false;
    n->relay_leg = leg_;
#ifdef __EMSCRIPTEN__
    if (leg_ && match_info_) websocket_link::set_route(match_info_->relayWs);  // the next socket opens it
#endif
    bool started = start(*n);
    n->relay_leg.reset();
#ifdef __EMSCRIPTEN__
    websocket_link::clear_route();
#endif
    return started;
}

// A relayed match ends when its relay goes: the room went with it, so there is nothing to
// reconnect to.
void OnlinePlay::give_up_relay() {
    relay_lost_ = true;
    rejoin_.active = false;
}

// ------------------------------------------------------------------ a host's leg

// The host's leg is made when its room is created with a relay, and stays up for the room's
// life: closed or lost, it dials again with a fresh ticket, every few seconds at most.
void OnlinePlay::keep_host_leg() {
#ifdef __EMSCRIPTEN__
    return;  // a page's leg ends with its WebSocket, and play with it (watch_page_link)
#endif
    Replication* n = net();
    if (!leg_ || leg_->role() != RelayLeg::Role::Host || !hosting_room_ || !match_info_ || !matchmaker_ || !n ||
        !net::server_active() || !leg_failed(*leg_) || ticket_asked_)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now < next_ticket_) return;
    next_ticket_ = now + std::chrono::seconds(2);
    ticket_asked_ = true;
    log_info("The relay leg is down; asking for a fresh ticket");
    std::weak_ptr<RelayLeg> leg = leg_;
    RelayTicketRequest r{match_info_->networkId, match_info_->nodeId, match_info_->accessToken};
    matchmaker_->relay_ticket(r, [this, leg](bool ok, const std::string& why, const RelayTicketInfo& info) {
        ticket_asked_ = false;
        auto l = leg.lock();
        if (!l || l != leg_) return;  // play has moved on
        ENetAddress at{};
        if (!ok || !relay_address(info.relayUdp, at)) {
            log_warning("No fresh relay ticket: {}", ok ? "the relay's address is not usable" : why);
            return;
        }
        l->redial(at, info.ticket);
    });
}

std::shared_ptr<RelayLeg> OnlinePlay::host_leg_for(const MatchInfo& info) {
    if (info.ticket.empty() || (info.relayUdp.empty() && info.relayWs.empty())) return nullptr;
    ENetAddress at{};
    if (!relay_of(info.relayUdp, info.relayWs, at)) {
        log_warning("The room's relay \"{}\" is not an address; hosting without it", info.relayUdp);
        return nullptr;
    }
    log_info("Hosting through the relay at {} as well{}", info.relayUdp, info.direct ? "" : " (only there)");
    return std::make_shared<RelayLeg>(RelayLeg::Role::Host, at, info.ticket);
}

#ifdef __EMSCRIPTEN__
// ------------------------------------------------------------------ a page's link

// A page back to its host goes through the relay again with a fresh ticket: the relay takes
// each ticket once. The try starts when the ticket comes; one that does not get in is
// followed by the next (keep_rejoining).
bool OnlinePlay::rejoin_through_relay() {
    if (!match_info_ || !matchmaker_) return false;
    if (rejoin_.ticket_asked) return true;
    rejoin_.ticket_asked = true;
    const uint64_t room = match_info_->networkId;
    RelayTicketRequest r{room, match_info_->nodeId, match_info_->accessToken};
    matchmaker_->relay_ticket(r, [this, room](bool ok, const std::string& why, const RelayTicketInfo& info) {
        rejoin_.ticket_asked = false;
        if (!rejoin_.active || !match_info_ || match_info_->networkId != room) return;  // play has moved on
        if (!ok) {
            log_warning("No fresh relay ticket: {}", why);
            if (why.find("no such room") != std::string::npos) {  // the host has gone, and its room with it
                rejoin_.active = false;
                last_disconnect_ = Replication::kServerLeft;
            }
            return;
        }
        match_info_->ticket = info.ticket;
        if (!info.relayWs.empty()) match_info_->relayWs = info.relayWs;
        if (!info.relayUdp.empty()) match_info_->relayUdp = info.relayUdp;
        log_info("Reconnecting through the relay with a fresh ticket");
        if (!start_join_tries()) log_warning("The reconnection through the relay did not start");
    });
    return true;
}

// A hosting page keeps its frames going at the network tick while hidden; a player's hidden
// page stops like any, and its host treats it as a lost link. A player's leg is watched as
// on the desktop (watch_player_leg); a host's cannot dial again once its WebSocket has gone,
// so play stops with the notice.
void OnlinePlay::watch_page_link() {
    Replication* n = net();
    bool playing = n && n->running();
    web_page::keep_running_hidden(playing && net::server_active() ? n->tick_rate : 0);
    if (!playing || !hosting_room_ || !leg_ || leg_->role() != RelayLeg::Role::Host || !leg_failed(*leg_)) return;
    bool refused = leg_->state() == RelayLeg::State::Refused;
    stop_reason_ = !refused ? kRelayLost
                   : leg_->refusal() == uint8_t(relay::WelcomeStatus::RelayFull) ? kRelayFull
                                                                                   : kHostUnreachable;
    log_info("Play stops: {}", stop_reason_);
    stop_asked_ = true;  // told here, not as a lost match
    n->stop();
}
#endif
