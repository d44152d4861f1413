// A room as the service keeps it, and the rules that change it. Both stores run these same
// rules; a store only decides where the room lives and how a change is made atomic.
#pragma once
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/matchmaking/matchmaking_messages.h"

namespace mm {

struct Member {
    uint16_t node_id = 0;
    std::string token_digest;  // never the token itself
    std::string address;       // the address group it came from
    // A joiner holds a place until the host's count includes it or this time (unix ms)
    // passes, whichever is first; 0 once it holds none.
    int64_t hold_until_ms = 0;
};



struct Room {
    uint64_t network_id = 0;
    std::string name;
    std::string host_name;  // the host's online name, as listed
    int max_size = 0;
    bool host_plays = true;  // the creator holds a place (a room server's does not)
    int reported_size = 1;  // players the host sees (its last heartbeat), the creator's place at first
    int current_size = 1;   // reported_size and the places joins hold, as of the last change
    int reported_humans = -1;  // of reported_size, the people (not bots); -1: the host does not say
    bool advertise = true;
    std::string password_digest;  // "" for an open room
    std::string host_address;     // what joiners connect to when `direct`
    uint16_t host_port = 0;
    bool direct = false;          // joiners are offered the host's address (the probe reached it)
    std::string host_source;      // the address the create came from
    std::string owner;            // its address group, which the per-address room cap counts ("fleet": a room server's)
    std::string private_address;
    int32_t rating = 0;
    int32_t domain = 0;
    uint32_t place = 0;           // random, fixed at creation: where the room comes in a listing
    std::string relay_id;         // "" when the room has no relay
    std::string relay_udp, relay_ws;
    Member creator;
    std::vector<Member> joiners;  // oldest first
    // Created by a room server that signed its create with the service's server secret: not
    // held to its address's room cap. Known at creation only; not stored.
    bool fleet = false;

    bool is_private() const { return !advertise || !password_digest.empty(); }
    int fewest_players() const { return host_plays ? 1 : 0; }
    bool has_node(uint16_t node) const;
    const Member* member(uint16_t node) const;
    // Places taken now: the host's count and the joins still holding one.
    int occupied(int64_t now_ms) const;
    int holds_from(const std::string& address, int64_t now_ms) const;
    // The people among `current` places taken: the host's count of them and the joins on their
    // way (bots never join through the service).
    int humans_among(int current) const;
};

// What listing needs of a room, kept apart in a shared store so a listing reads only this.
struct Listing {
    MatchSummary summary;
    bool is_private = false;
    int32_t domain = 0;
    std::string relay_id;
};

struct ListQuery {
    int64_t page = 0;
    int page_size = 20;
    std::string name_filter;
    bool exclude_private = false;
    int32_t domain = 0;
    // Where this listing starts in the order of places (it wraps round): it moves on every
    // little while, so no room keeps the top of the first page.
    uint32_t start_place = 0;
    // Whether a room's relay is alive ("" for no relay: always).
    std::function<bool(const std::string& relay_id)> relay_alive;

    bool wants(int32_t domain, bool is_private, const std::string& name, const std::string& relay) const;
    bool wants(const Room& r) const { return wants(r.domain, r.is_private(), r.name, r.relay_id); }
    bool wants(const Listing& l) const { return wants(l.domain, l.is_private, l.summary.name, l.relay_id); }
};

// The listing's starting place at a moment (unix ms): the same in every service process
// (their clocks agree), a new one every period.
uint32_t start_place_at(int64_t unix_ms, int64_t period_ms);

// Joiner records a room keeps at most, per place: a joiner that never connects and never
// drops stays listed until the host's own count frees its place, and this bounds them.
constexpr size_t kJoinerRecordsPerPlace = 2;

// Outcomes of the rules; each maps to one answer of the service.
enum class Outcome { ok, unknown_room, unknown_node, wrong_token, wrong_password, full, bad_size, holding_enough };

// A joiner holds a place for hold_ms at most; one address holds at most holds_per_address
// places of a room at once.
Outcome join_room(Room& room, Member joiner, int64_t now_ms, int64_t hold_ms, int holds_per_address);
// The creator's drop closes the room (closed is set); a joiner's frees its place.
Outcome drop_from_room(Room& room, uint16_t node, const std::string& token, bool& closed, int64_t now_ms);
// The host's heartbeat: its own token, and the number of players it sees (and how many are
// people, -1 when it does not say). Players it gained since its last count are joins that
// reached it: as many held places (oldest first) give way to the count.
Outcome heartbeat_room(Room& room, uint16_t node, const std::string& token, int current_size, int humans,
                       int64_t now_ms);
// Whether the token is that node's in the room.
bool token_matches(const Room& room, uint16_t node, const std::string& token);

// How a room is written to a shared store: the whole room, and its listing as one line
// ("domain private current max relay name host humans", tab-separated: neither a relay id nor
// a name holds a control character; a line written before hosts were named ends at the name,
// one written before people were counted apart at the host).
nlohmann::json to_record(const Room& room);
std::optional<Room> from_record(const nlohmann::json& j);
std::string to_listing_line(const Room& room);
std::optional<Listing> from_listing_line(uint64_t network_id, const std::string& line);

}  // namespace mm
