/*
 * Admits peers to rooms and forwards datagrams between each room's host and its players. receive()
 * is the way in: a HELLO goes through hello(), which checks the ticket and calls bind(), while
 * other datagrams go by the slot's role to from_player() or from_host(), both throttled by
 * within_rate(). Slots end through close_slot() or close_room(), which keep the links' slot
 * pointers, the peer count and the per-address connection counts in step. Nothing here takes a
 * lock, so calls must not overlap, and sweep() has to be called regularly for idle slots and old
 * table entries to go.
 */
#include "relay_core.h"

#include <spdlog/spdlog.h>

#include "platform/relay/relay_ticket.h"

namespace relay {
namespace {

// Tables keyed by what the network sends stop growing here; past it new keys are refused.
constexpr size_t kMaxTrackedKeys = 200'000;

const char* role_name(char role) { return role == kHostRole ? "host" : "player"; }

const char* reason_text(CloseReason r) {
    switch (r) {
    case CloseReason::HostGone: return "host gone";
    case CloseReason::Idle: return "idle";
    case CloseReason::ShuttingDown: return "relay shutting down";
    case CloseReason::Kicked: return "kicked for flooding";
    }
    return "closed";
}

}  // namespace

std::string Counters::report() const {
    std::string out;
    for (size_t i = 0; i < kCounters.size(); ++i)
        out += std::string(kCounters[i].text) + ": " + std::to_string(values_[i]) + "\n";
    return out;
}

// Maps each welcome status to the counter that records it. The return after the switch covers a
// value outside the enumerators and counts it as a bad ticket.
Counter refusal_counter(WelcomeStatus s) {
    switch (s) {
    case WelcomeStatus::Ok: return Counter::welcome_ok;
    case WelcomeStatus::BadTicket: return Counter::refused_bad_ticket;
    case WelcomeStatus::Expired: return Counter::refused_expired;
    case WelcomeStatus::Replayed: return Counter::refused_replayed;
    case WelcomeStatus::NoRoom: return Counter::refused_no_room;
    case WelcomeStatus::RelayFull: return Counter::refused_relay_full;
    case WelcomeStatus::SlotTaken: return Counter::refused_slot_taken;
    case WelcomeStatus::RateLimited: return Counter::refused_rate_limited;
    }
    return Counter::refused_bad_ticket;
}

RelayCore::RelayCore(RelayLimits limits, std::string secret, int64_t (*now_unix)())
    : limits_(limits), secret_(std::move(secret)), now_unix_(now_unix) {}

void RelayCore::send(PeerLink& link, Bytes datagram) {
    if (!link.send(datagram)) counters_.add(Counter::dropped_send_failed);
}

// Each refusal is both counted and answered, so the peer learns why. The link's slot, if it has
// one, is left as it was.
void RelayCore::refuse(PeerLink& link, WelcomeStatus why) {
    counters_.add(refusal_counter(why));
    send(link, encode_welcome(why));
}

// Sorts a datagram by size, then control or not, then the sender's slot. Control comes before the
// slot test because an unbound peer's HELLO has to get through, and because control datagrams are
// not to be forwarded as game traffic.
void RelayCore::receive(PeerLink& link, uint8_t* data, size_t size, Clock::time_point now) {
    if (size > kMaxDatagram) {
        counters_.add(Counter::dropped_oversized);
        return;
    }
    const Bytes d(data, size);
    if (is_control(d)) {
        const auto c = decode_control(d);
        // HELLO is the one control kind taken from a peer. Any other is counted as malformed, from
        // bound and unbound links alike.
        if (!c || c->kind != ControlKind::Hello) {
            counters_.add(Counter::dropped_malformed);
            return;
        }
        // Any well-formed HELLO from a bound peer counts as a sign of life, even if its ticket is
        // then refused.
        if (link.slot) link.slot->last_heard = now;
        hello(link, c->ticket, now);
        return;
    }
    Slot* slot = link.slot;
    if (!slot) {
        counters_.add(Counter::dropped_unbound);
        return;
    }
    slot->last_heard = now;
    if (slot->role == kHostRole) from_host(*slot, data, size, now);
    else from_player(*slot, data, size, now);
}

// Charges one datagram and its bytes to the slot. False means drop it, and the slot may have been
// closed on the way, so a caller must not touch the slot, or its room, after a false.
bool RelayCore::within_rate(Slot& slot, size_t size, Clock::time_point now) {
    if (slot.datagrams.take(1, now) && slot.bytes.take(double(size), now)) return true;
    counters_.add(Counter::dropped_over_rate);
    // Drops build a score that a tenth of the datagram rate a second wears down: a slot that
    // keeps sending past its rate reaches the limit and goes, a short burst does not.
    const double forgiven =
        limits_.slot_datagrams_per_second / 10 * std::chrono::duration<double>(now - slot.flood_at).count();
    // At 200 datagrams a second, 20 points are forgiven each second. A score of 12 with the last
    // drop half a second ago loses 10 and gains 1 for this drop, leaving 3. The floor at zero
    // keeps a long quiet time from being saved up as credit.
    slot.flood_score = std::max(0.0, slot.flood_score - forgiven) + 1;
    slot.flood_at = now;
    if (slot.flood_score >= limits_.flood_kick_drops) {
        counters_.add(Counter::kicked_flood);
        // Kicking a host takes its whole room along, since close_slot passes a host on to
        // close_room.
        close_slot(slot, CloseReason::Kicked, reason_text(CloseReason::Kicked));
    }
    return false;
}

void RelayCore::from_player(Slot& slot, uint8_t* data, size_t size, Clock::time_point now) {
    if (size == 0) {
        counters_.add(Counter::dropped_malformed);
        return;
    }
    if (size > kMaxEnetDatagram) {
        counters_.add(Counter::dropped_oversized);
        return;
    }
    // The host can be used below without a test: a room is made only for a host's HELLO and is
    // erased when that host's slot closes.
    Room& room = *slot.room;
    const uint16_t node = slot.node_id;
    if (!within_rate(slot, size, now)) return;  // may have closed the slot
    // The header goes into the room the caller left in front of data, so the payload is not
    // copied. A transport that passes a buffer without those bytes would have memory ahead of it
    // overwritten.
    uint8_t* framed = data - kHostFrameHeader;
    write_host_frame_header(node, framed);
    counters_.add(Counter::forwarded_datagrams);
    // Only the payload is counted, without the frame header, so the same datagram counts alike in
    // both directions.
    counters_.add(Counter::forwarded_bytes, size);
    send(*room.host->link, Bytes(framed, size + kHostFrameHeader));
}

void RelayCore::from_host(Slot& slot, const uint8_t* data, size_t size, Clock::time_point now) {
    const auto frame = decode_host_frame(Bytes(data, size));
    if (!frame) {
        counters_.add(size > kMaxDatagram ? Counter::dropped_oversized : Counter::dropped_malformed);
        return;
    }
    Room& room = *slot.room;
    const auto to = room.players.find(frame->node_id);
    if (to == room.players.end()) {
        counters_.add(Counter::dropped_no_player);
        return;
    }
    PeerLink* player = to->second->link;
    // The host's own budget pays here, not the player's, and it is charged for the inner payload
    // without the header. A datagram for a node that is not in the room has already returned
    // above, uncharged.
    if (!within_rate(slot, frame->enet.size(), now)) return;
    counters_.add(Counter::forwarded_datagrams);
    counters_.add(Counter::forwarded_bytes, frame->enet.size());
    send(*player, frame->enet);
}

// Order matters: cheap tests run before the mac check, and everything that can refuse runs before
// a bind is counted or a room made. A refused HELLO therefore leaves no empty room and uses up
// none of its ticket's binds.
void RelayCore::hello(PeerLink& link, std::string_view text, Clock::time_point now) {
    // A bound peer saying its HELLO again (its WELCOME was lost, or it keeps its slot warm) is
    // welcomed again, also once its ticket has expired: expiry bounds admission, not the stay.
    const size_t last_dot = text.rfind('.');
    // The text after the last dot is compared with the mac kept in the slot, so a repeat costs no
    // mac computation. It is charged to the slot's own rate instead of the address's HELLO budget,
    // and does not count as another bind.
    if (Slot* bound = link.slot;
        bound && last_dot != std::string_view::npos && text.substr(last_dot + 1) == bound->ticket_mac) {
        if (!within_rate(*bound, text.size(), now)) return;
        counters_.add(Counter::welcome_ok);
        return send(link, encode_welcome(WelcomeStatus::Ok));
    }
    // Each HELLO costs a mac; an address gets a budget of them.
    auto budget = hello_budget_.find(link.ip());
    // A new address starts with one second's worth of HELLOs. At a rate of 5 it may send five at
    // once and then five a second.
    if (budget == hello_budget_.end()) {
        if (hello_budget_.size() >= kMaxTrackedKeys) return refuse(link, WelcomeStatus::RateLimited);
        const double rate = limits_.hellos_per_second;
        budget = hello_budget_.emplace(link.ip(), TokenBucket(rate, rate, now)).first;
    }
    if (!budget->second.take(1, now)) return refuse(link, WelcomeStatus::RateLimited);

    TicketFault fault = TicketFault::None;
    const auto ticket = check_ticket(text, secret_, now_unix_(), &fault);
    if (!ticket) return refuse(link, fault == TicketFault::Expired ? WelcomeStatus::Expired : WelcomeStatus::BadTicket);
    std::string mac(text.substr(text.rfind('.') + 1));

    // A ticket belongs to the first address that used it, until it expires.
    auto use = tickets_.find(mac);
    // The address includes the port, so the same ticket from another port of the same IP is
    // refused as well.
    if (use != tickets_.end() && use->second.address != link.address()) return refuse(link, WelcomeStatus::Replayed);
    // binds starts at 0 and rises with every bind, so with a limit of 3 the fourth attempt finds 3
    // and is refused.
    if (use != tickets_.end() && use->second.binds >= limits_.max_binds_per_ticket)
        return refuse(link, WelcomeStatus::Replayed);
    if (Slot* bound = link.slot) {
        // A bound peer has its one slot. A fresh ticket for that same slot (its leg gave up on a
        // quiet relay and dials again before the idle close) takes the place of the old one.
        if (bound->room->network_id != ticket->network_id || bound->role != ticket->role ||
            bound->node_id != ticket->node_id)
            return refuse(link, WelcomeStatus::Replayed);
        if (use == tickets_.end()) {
            if (tickets_.size() >= kMaxTrackedKeys) return refuse(link, WelcomeStatus::RelayFull);
            use = tickets_.emplace(mac, TicketUse{link.address(), ticket->expires_unix, 0}).first;
        }
        // Only the ticket changes here. The slot keeps its link, its buckets and its flood score,
        // so a fresh ticket does not wipe out a throttled peer's record.
        ++use->second.binds;
        bound->ticket_mac = std::move(mac);
        bound->last_heard = now;
        counters_.add(Counter::welcome_ok);
        return send(link, encode_welcome(WelcomeStatus::Ok));
    }

    auto room_it = rooms_.find(ticket->network_id);
    Room* room = room_it == rooms_.end() ? nullptr : room_it->second.get();
    if (ticket->role == kHostRole) {
        // The cap applies to new rooms only. A host returning to a room that still exists is let
        // in when the relay is full.
        if (!room && int(rooms_.size()) >= limits_.max_rooms) return refuse(link, WelcomeStatus::RelayFull);
    } else {
        if (!room) return refuse(link, WelcomeStatus::NoRoom);
        // A node already in the room replaces its own slot and adds none. With 8 of 8 slots taken,
        // a returning node gets in and a ninth one is refused.
        if (!room->players.count(ticket->node_id) && int(room->players.size()) >= limits_.max_room_players)
            return refuse(link, WelcomeStatus::SlotTaken);
    }
    // Takes a place in the address's count, which has to be given back on any refusal after this
    // point, as the full ticket table does below.
    if (link.counted_on_bind() && !admit_connection(link.ip())) return refuse(link, WelcomeStatus::RateLimited);
    if (use == tickets_.end()) {
        if (tickets_.size() >= kMaxTrackedKeys) {
            if (link.counted_on_bind()) release_connection(link.ip());
            return refuse(link, WelcomeStatus::RelayFull);
        }
        use = tickets_.emplace(mac, TicketUse{link.address(), ticket->expires_unix, 0}).first;
    }
    // The last refusal is behind us, so from here on the bind goes through.
    ++use->second.binds;

    if (!room) {
        auto fresh = std::make_unique<Room>();
        fresh->network_id = ticket->network_id;
        room = fresh.get();
        rooms_.emplace(ticket->network_id, std::move(fresh));
        spdlog::info("room {} opened", room->network_id);
    }
    bind(link, *room, ticket->role, ticket->node_id, std::move(mac), now);
    counters_.add(Counter::welcome_ok);
    send(link, encode_welcome(WelcomeStatus::Ok));
}

// Fills the room's slot for this role and node, new or taken over. The link must have no slot yet;
// hello() deals with bound links before it gets here.
Slot& RelayCore::bind(PeerLink& link, Room& room, char role, uint16_t node, std::string mac, Clock::time_point now) {
    std::unique_ptr<Slot>& place = role == kHostRole ? room.host : room.players[node];
    if (place) {
        // A fresh ticket for a bound slot: its owner has come back from another address (the
        // service signs tickets only for the node's own holder). The old link is let go.
        PeerLink* old = place->link;
        spdlog::info("peer {} {} left {} {} of room {}: replaced by {}", old->transport(), old->address(),
                     role_name(role), node, room.network_id, link.address());
        // Cleared before unbound(), so that if the transport then reports the old link lost,
        // link_lost finds no slot and leaves the new owner's alone.
        old->slot = nullptr;
        if (old->counted_on_bind()) release_connection(old->ip());
        --peers_;
        old->unbound();
    } else {
        place = std::make_unique<Slot>();
    }
    Slot& slot = *place;
    slot.room = &room;
    slot.role = role;
    slot.node_id = node;
    slot.link = &link;
    slot.ticket_mac = std::move(mac);
    slot.last_heard = slot.flood_at = now;
    slot.flood_score = 0;
    link.slot = &slot;
    ++peers_;
    // A takeover also gets full buckets and a zero score, as the slot object is reused but its
    // peer is new.
    set_rates(slot, now, true);
    // The new player is already in the table, so the host's share includes it.
    if (role != kHostRole && room.host) set_rates(*room.host, now, false);
    spdlog::info("peer {} {} bound as {} {} of room {}", link.transport(), link.address(), role_name(role), node,
                 room.network_id);
    return slot;
}

// With 100 datagrams a second per slot, a two-second burst and four players, the host gets 400 a
// second and a burst of 800. A host still alone counts as one share, so its rate does not fall to
// zero.
void RelayCore::set_rates(Slot& slot, Clock::time_point now, bool fresh) {
    // A host talks to all its players, so its budget is theirs together.
    const double share = slot.role == kHostRole ? double(std::max<size_t>(1, slot.room->players.size())) : 1.0;
    const double d = limits_.slot_datagrams_per_second * share, b = limits_.slot_bytes_per_second * share;
    const double burst = limits_.burst_seconds;
    if (fresh) {
        slot.datagrams = TokenBucket(d, std::max(1.0, d * burst), now);
        // The burst holds at least one datagram of the largest size. With a smaller bucket such a
        // datagram could not pass however long the slot waited.
        slot.bytes = TokenBucket(b, std::max(double(kMaxDatagram), b * burst), now);
    } else {
        slot.datagrams.set_rate(d, std::max(1.0, d * burst), now);
        slot.bytes.set_rate(b, std::max(double(kMaxDatagram), b * burst), now);
    }
}

// Without a reason the link is already lost and gets no CLOSED itself. The slot, and for a host
// the room too, is destroyed in here, so references to them are dead on return.
void RelayCore::close_slot(Slot& slot, std::optional<CloseReason> reason, const char* why) {
    Room& room = *slot.room;
    if (slot.role == kHostRole) {
        if (reason) send(*slot.link, encode_closed(*reason));
        // Players hear of a shutdown as such. Whatever else ended the host, be it idleness, a kick
        // or a lost link, reaches them as HostGone.
        close_room(room, reason == CloseReason::ShuttingDown ? CloseReason::ShuttingDown : CloseReason::HostGone, why);
        return;
    }
    PeerLink& link = *slot.link;
    const uint16_t node = slot.node_id;
    if (reason) send(link, encode_closed(*reason));
    spdlog::info("peer {} {} closed, player {} of room {}: {}", link.transport(), link.address(), node, room.network_id,
                 why);
    // The host hears that this one player is gone.
    if (room.host) send(*room.host->link, encode_closed(reason.value_or(CloseReason::HostGone), node));
    link.slot = nullptr;
    if (link.counted_on_bind()) release_connection(link.ip());
    --peers_;
    room.players.erase(node);  // slot is gone from here on
    // One player fewer means a smaller share for the host. This has to follow the erase, because
    // set_rates reads the size of the table.
    if (room.host) set_rates(*room.host, Clock::now(), false);
    link.unbound();
}

// Sends CLOSED to the players but not to the host, so a caller that wants the host told must do it
// first. The id is copied because erasing the room at the end destroys it, and the log line needs
// it until then.
void RelayCore::close_room(Room& room, CloseReason to_players, const char* why) {
    const uint64_t id = room.network_id;
    for (auto& [node, player] : room.players) {
        PeerLink& link = *player->link;
        send(link, encode_closed(to_players));
        spdlog::info("peer {} {} closed, player {} of room {}: {}", link.transport(), link.address(), node, id,
                     reason_text(to_players));
        link.slot = nullptr;
        if (link.counted_on_bind()) release_connection(link.ip());
        --peers_;
        link.unbound();
    }
    room.players.clear();
    if (room.host) {
        PeerLink& link = *room.host->link;
        spdlog::info("peer {} {} closed, host of room {}: {}", link.transport(), link.address(), id, why);
        link.slot = nullptr;
        if (link.counted_on_bind()) release_connection(link.ip());
        --peers_;
        room.host.reset();
        link.unbound();
    }
    spdlog::info("room {} closed: {}", id, why);
    rooms_.erase(id);
}

// Does nothing for a link without a slot, so a transport may report a loss after the core has
// already closed the slot.
void RelayCore::link_lost(PeerLink& link, const char* why) {
    if (link.slot) close_slot(*link.slot, std::nullopt, why);
}

// With a limit of 3, the fourth connection from an address is refused until one is released. Each
// true must be matched by one release_connection, or the address stays short of a place.
bool RelayCore::admit_connection(const std::string& ip) {
    auto it = connections_.find(ip);
    if (it == connections_.end()) {
        if (connections_.size() >= kMaxTrackedKeys) return false;
        it = connections_.emplace(ip, 0).first;
    }
    if (it->second >= limits_.max_per_address) return false;
    ++it->second;
    return true;
}

void RelayCore::release_connection(const std::string& ip) {
    auto it = connections_.find(ip);
    if (it == connections_.end()) return;
    // An address with no connections left is dropped, so the table holds only those in use and
    // stays clear of its key cap.
    if (--it->second <= 0) connections_.erase(it);
}

// Collects the quiet slots first, then closes them, then trims the tables.
void RelayCore::sweep(Clock::time_point now) {
    const auto idle = std::chrono::seconds(limits_.idle_seconds);
    std::vector<Slot*> quiet;
    for (auto& [id, room] : rooms_) {
        if (room->host && now - room->host->last_heard >= idle) {
            quiet.push_back(room->host.get());
            continue;  // the room goes with its host
        }
        for (auto& [node, player] : room->players)
            if (now - player->last_heard >= idle) quiet.push_back(player.get());
    }
    // Closing changes the tables, so the quiet ones are closed afterwards, found again by key.
    std::vector<std::pair<uint64_t, uint16_t>> players;
    std::vector<uint64_t> hosts;
    for (Slot* s : quiet) {
        if (s->role == kHostRole) hosts.push_back(s->room->network_id);
        else players.emplace_back(s->room->network_id, s->node_id);
    }
    for (uint64_t id : hosts) {
        auto r = rooms_.find(id);
        // Closing one slot calls out to its transport and may take others with it, so each key is
        // looked up again and skipped if it is gone.
        if (r == rooms_.end() || !r->second->host) continue;
        counters_.add(Counter::closed_idle);
        close_slot(*r->second->host, CloseReason::Idle, reason_text(CloseReason::Idle));
    }
    for (auto [id, node] : players) {
        auto r = rooms_.find(id);
        if (r == rooms_.end()) continue;
        auto p = r->second->players.find(node);
        if (p == r->second->players.end()) continue;
        counters_.add(Counter::closed_idle);
        close_slot(*p->second, CloseReason::Idle, reason_text(CloseReason::Idle));
    }

    const int64_t unix_now = now_unix_();
    // Bound slots are not affected, as each keeps its own copy of the mac and does not look in
    // this table.
    std::erase_if(tickets_, [&](const auto& t) { return t.second.expires_unix <= unix_now; });
    // A full bucket behaves like the new one its address would get on the next HELLO, so nothing
    // is lost by forgetting it. One still refilling has to stay, or its address would get a full
    // budget early.
    for (auto it = hello_budget_.begin(); it != hello_budget_.end();)
        it = it->second.full(now) ? hello_budget_.erase(it) : std::next(it);
}

void RelayCore::shut_down() {
    // close_room erases the room it is given, so each pass takes one off the table and the loop
    // ends. Taking begin() afresh avoids holding an iterator across that erase.
    while (!rooms_.empty()) {
        Room& room = *rooms_.begin()->second;
        if (room.host) send(*room.host->link, encode_closed(CloseReason::ShuttingDown));
        close_room(room, CloseReason::ShuttingDown, reason_text(CloseReason::ShuttingDown));
    }
}

}  // namespace relay
