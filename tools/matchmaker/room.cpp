/*
 * Holds the rules that change a room and the two forms it is stored in. Joining, dropping and
 * heartbeats work on a Room in memory and report an Outcome; an outcome other than ok leaves the
 * room untouched. Members prove themselves by a token whose digest is compared with the stored
 * one. The full record and the listing line each have a writer and a reader that must change
 * together.
 */
#include "room.h"

#include <algorithm>
#include <charconv>

#include "secrets.h"

namespace mm {

bool Room::has_node(uint16_t node) const {
    return creator.node_id == node ||
           std::any_of(joiners.begin(), joiners.end(), [&](const Member& m) { return m.node_id == node; });
}

// The domain must be equal, and the name filter is a case-sensitive substring. Paging is not
// applied here.
bool ListQuery::wants(int32_t room_domain, bool is_private, const std::string& name) const {
    if (room_domain != domain) return false;
    if (exclude_private && is_private) return false;
    return name_filter.empty() || name.find(name_filter) != std::string::npos;
}

namespace {
bool token_fits(const Member& m, const std::string& token) { return same_secret(m.token_digest, token_digest(token)); }
}  // namespace

// Neither a password nor a repeated node id is checked here, so both are left to the caller.
Outcome join_room(Room& room, const Member& joiner) {
    if (room.current_size >= room.max_size) return Outcome::full;
    room.joiners.push_back(joiner);
    const size_t cap = kJoinerRecordsPerPlace * size_t(room.max_size);
    // Heartbeats can lower current_size while old records remain, so joiners may outgrow the
    // places. A room for 4 keeps 8 records; a ninth pushes out the oldest, whose node then gets
    // unknown_node if it drops.
    if (room.joiners.size() > cap) room.joiners.erase(room.joiners.begin());
    ++room.current_size;
    return Outcome::ok;
}

// A creator's drop only sets closed and leaves the room as it was; the caller has to remove it.
// closed is reset first, so it can be read after any outcome.
Outcome drop_from_room(Room& room, uint16_t node, const std::string& token, bool& closed) {
    closed = false;
    if (room.creator.node_id == node) {
        if (!token_fits(room.creator, token)) return Outcome::wrong_token;
        closed = true;
        return Outcome::ok;
    }
    auto it =
        std::find_if(room.joiners.begin(), room.joiners.end(), [&](const Member& m) { return m.node_id == node; });
    if (it == room.joiners.end()) return Outcome::unknown_node;
    if (!token_fits(*it, token)) return Outcome::wrong_token;
    room.joiners.erase(it);
    // The host may already have reported the joiner gone: with current_size at 1, a late drop
    // would otherwise give 0 and lose the creator's place.
    room.current_size = std::max(1, room.current_size - 1);
    return Outcome::ok;
}

Outcome heartbeat_room(Room& room, uint16_t node, const std::string& token, int current_size) {
    // A wrong node and a wrong token get the same answer.
    if (room.creator.node_id != node || !token_fits(room.creator, token)) return Outcome::wrong_token;
    if (current_size < 1 || current_size > room.max_size) return Outcome::bad_size;
    // The host's count replaces the one kept by joins and drops; the joiner records stay as they
    // are.
    room.current_size = current_size;
    return Outcome::ok;
}

// The keys must match those in from_record, which requires every one of them.
nlohmann::json to_record(const Room& r) {
    auto member = [](const Member& m) { return nlohmann::json{{"node", m.node_id}, {"token", m.token_digest}}; };
    nlohmann::json joiners = nlohmann::json::array();
    for (const Member& m : r.joiners) joiners.push_back(member(m));
    return {{"id", r.network_id},     {"name", r.name},      {"max", r.max_size},
            {"cur", r.current_size},  {"adv", r.advertise},  {"pw", r.password_digest},
            {"host", r.host_address}, {"port", r.host_port}, {"priv", r.private_address},
            {"rating", r.rating},     {"domain", r.domain},  {"creator", member(r.creator)},
            {"joiners", joiners}};
}

std::optional<Room> from_record(const nlohmann::json& j) {
    // A record another version wrote, or a damaged one, reads as no room rather than a crash.
    try {
        // at() throws on a missing key and get() on a wrong type, which the catch below turns into
        // no room.
        auto member = [](const nlohmann::json& m) {
            return Member{m.at("node").get<uint16_t>(), m.at("token").get<std::string>()};
        };
        Room r;
        r.network_id = j.at("id").get<uint64_t>();
        r.name = j.at("name").get<std::string>();
        r.max_size = j.at("max").get<int>();
        r.current_size = j.at("cur").get<int>();
        r.advertise = j.at("adv").get<bool>();
        r.password_digest = j.at("pw").get<std::string>();
        r.host_address = j.at("host").get<std::string>();
        r.host_port = j.at("port").get<uint16_t>();
        r.private_address = j.at("priv").get<std::string>();
        r.rating = j.at("rating").get<int32_t>();
        r.domain = j.at("domain").get<int32_t>();
        r.creator = member(j.at("creator"));
        for (const auto& m : j.at("joiners")) r.joiners.push_back(member(m));
        return r;
    } catch (const nlohmann::json::exception&) { return std::nullopt; }
}

// An open, advertised room "Den" in domain 0 with 1 of 8 places taken gives 0, 0, 1, 8, Den. The
// name comes last, so it needs no closing tab.
std::string to_listing_line(const Room& r) {
    return std::to_string(r.domain) + "\t" + (r.is_private() ? "1" : "0") + "\t" + std::to_string(r.current_size) +
           "\t" + std::to_string(r.max_size) + "\t" + r.name;
}

std::optional<Listing> from_listing_line(uint64_t network_id, const std::string& line) {
    Listing l;
    l.summary.networkId = network_id;
    const char* p = line.data();
    const char* end = p + line.size();
    int flag = 0;
    // Reads one number and steps past its tab. The reads share p, so they must run in the order
    // the line was written.
    auto number = [&](auto& out) {
        auto [next, ec] = std::from_chars(p, end, out);
        if (ec != std::errc() || next == end || *next != '\t') return false;
        p = next + 1;
        return true;
    };
    if (!number(l.domain) || !number(flag) || !number(l.summary.currentSize) || !number(l.summary.maxSize))
        return std::nullopt;
    l.is_private = flag != 0;
    // Whatever follows the fourth tab is the name, even if empty.
    l.summary.name.assign(p, end);
    return l;
}

}  // namespace mm
