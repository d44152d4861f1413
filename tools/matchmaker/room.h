// A room as the service keeps it, and the rules that change it. Both stores run these same
// rules; a store only decides where the room lives and how a change is made atomic.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/matchmaking/matchmaking_messages.h"

namespace mm {

struct Member {
    uint16_t node_id = 0;
    std::string token_digest;  // never the token itself
};

struct Room {
    uint64_t network_id = 0;
    std::string name;
    int max_size = 0;
    int current_size = 1;  // the creator's place, one per joiner, or what the host reports
    bool advertise = true;
    std::string password_digest;  // "" for an open room
    std::string host_address;     // what joiners connect to
    uint16_t host_port = 0;
    std::string private_address;
    int32_t rating = 0;
    int32_t domain = 0;
    Member creator;
    std::vector<Member> joiners;  // oldest first

    bool is_private() const { return !advertise || !password_digest.empty(); }
    bool has_node(uint16_t node) const;
};

// What listing needs of a room, kept apart in a shared store so a listing reads only this.
struct Listing {
    MatchSummary summary;
    bool is_private = false;
    int32_t domain = 0;
};

struct ListQuery {
    int64_t page = 0;
    int page_size = 20;
    std::string name_filter;
    bool exclude_private = false;
    int32_t domain = 0;

    bool wants(int32_t domain, bool is_private, const std::string& name) const;
    bool wants(const Room& r) const { return wants(r.domain, r.is_private(), r.name); }
    bool wants(const Listing& l) const { return wants(l.domain, l.is_private, l.summary.name); }
};

// Joiner records a room keeps at most, per place: a joiner that never connects and never
// drops stays listed until the host's own count frees its place, and this bounds them.
constexpr size_t kJoinerRecordsPerPlace = 2;

// Outcomes of the rules; each maps to one answer of the service.
enum class Outcome { ok, unknown_room, unknown_node, wrong_token, wrong_password, full, bad_size };

Outcome join_room(Room& room, const Member& joiner);
// The creator's drop closes the room (closed is set); a joiner's frees its place.
Outcome drop_from_room(Room& room, uint16_t node, const std::string& token, bool& closed);
// The host's heartbeat: its own token, and the number of players it sees, which becomes the
// room's current size.
Outcome heartbeat_room(Room& room, uint16_t node, const std::string& token, int current_size);

// How a room is written to a shared store: the whole room, and its listing as one line
// ("domain private current max name", tab-separated: a name holds no control character).
nlohmann::json to_record(const Room& room);
std::optional<Room> from_record(const nlohmann::json& j);
std::string to_listing_line(const Room& room);
std::optional<Listing> from_listing_line(uint64_t network_id, const std::string& line);

}  // namespace mm
