/*
 * Keeps the rules of a room's places and turns rooms and relays into stored text and back.
 * Joining, dropping and heartbeats check first, then change the Room they are given in place, and
 * after a change set current_size again from occupied(), which adds the joins still holding a
 * place to the host's reported count. Time comes in as now_ms, so these functions read no clock
 * and take no lock; a store's update() is what makes a change atomic. Stored forms are parsed
 * defensively, and a bad one yields nullopt.
 */
#include "room.h"

#include <algorithm>
#include <charconv>

#include "room_store.h"
#include "secrets.h"

namespace mm {

bool Room::has_node(uint16_t node) const {
    return creator.node_id == node ||
           std::any_of(joiners.begin(), joiners.end(), [&](const Member& m) { return m.node_id == node; });
}

// The pointer leads into the room itself, so adding or erasing a joiner can leave it dangling. The
// creator is looked at first and wins if a joiner has the same node id.
const Member* Room::member(uint16_t node) const {
    if (creator.node_id == node) return &creator;
    for (const Member& m : joiners)
        if (m.node_id == node) return &m;
    return nullptr;
}

namespace {
// The comparison is strict: a hold ending exactly at now_ms is already over, and a cleared hold of
// 0 never counts against a present-day time.
bool holding(const Member& m, int64_t now_ms) { return m.hold_until_ms > now_ms; }
}  // namespace

int Room::occupied(int64_t now_ms) const {
    int places = reported_size;
    for (const Member& m : joiners) places += holding(m, now_ms);
    // With max_size 4, a reported 3 and two live holds add up to 5 and are given as 4.
    return std::min(places, max_size);
}

// Joiners the host has counted, or whose hold ran out, no longer weigh on their address, so it may
// join again.
int Room::holds_from(const std::string& address, int64_t now_ms) const {
    int n = 0;
    for (const Member& m : joiners) n += holding(m, now_ms) && m.address == address;
    return n;
}

int Room::humans_among(int current) const {
    if (reported_humans < 0) return current;
    // Places beyond the host's count are taken to be people: 4 reported with 2 people and 6 places
    // taken gives 2 + (6 - 4) = 4. The clamp matters when current is below reported_size, where
    // the sum could go negative.
    return std::clamp(reported_humans + (current - reported_size), 0, current);
}

// Integer division gives one value for a whole period: with 60000 ms, times 120000 to 179999 all
// give 2. A period of zero or less is taken as 1, which avoids dividing by zero.
uint32_t start_place_at(int64_t unix_ms, int64_t period_ms) {
    // splitmix64 of the period: any process computes the same start, nobody can choose it.
    uint64_t z = uint64_t(unix_ms / std::max<int64_t>(1, period_ms)) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    // The upper 32 bits are kept, the same width as Room::place, which the start is compared with.
    return uint32_t((z ^ (z >> 31)) >> 32);
}

bool ListQuery::wants(int32_t room_domain, bool is_private, const std::string& name, const std::string& relay) const {
    if (room_domain != domain) return false;
    if (exclude_private && is_private) return false;
    // A room without a relay passes, and so does every room when the query carries no relay_alive
    // callback.
    if (!relay.empty() && relay_alive && !relay_alive(relay)) return false;
    return name_filter.empty() || name.find(name_filter) != std::string::npos;
}

namespace {
bool token_fits(const Member& m, const std::string& token) { return same_secret(m.token_digest, token_digest(token)); }
}  // namespace

bool token_matches(const Room& room, uint16_t node, const std::string& token) {
    const Member* m = room.member(node);
    return m && token_fits(*m, token);
}

Outcome join_room(Room& room, Member joiner, int64_t now_ms, int64_t hold_ms, int holds_per_address) {
    // Both limits are checked before anything is written, so a refused join leaves the room
    // untouched.
    if (room.occupied(now_ms) >= room.max_size) return Outcome::full;
    if (room.holds_from(joiner.address, now_ms) >= holds_per_address) return Outcome::holding_enough;
    joiner.hold_until_ms = now_ms + hold_ms;
    room.joiners.push_back(std::move(joiner));
    const size_t cap = kJoinerRecordsPerPlace * size_t(room.max_size);
    // With max_size 4 the cap is 8, so a ninth record pushes out the oldest, whose node and token
    // the room then no longer knows. This comes before occupied() so that the count matches the
    // records left.
    if (room.joiners.size() > cap) room.joiners.erase(room.joiners.begin());
    room.current_size = room.occupied(now_ms);
    return Outcome::ok;
}

Outcome drop_from_room(Room& room, uint16_t node, const std::string& token, bool& closed, int64_t now_ms) {
    // Cleared first so that each refusal leaves it false. When it comes back true the room itself
    // is unchanged, and removing it is up to the caller.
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
    // A joiner still holding a place gives it back; one the host counted leaves its count.
    if (!holding(*it, now_ms)) room.reported_size = std::max(room.fewest_players(), room.reported_size - 1);
    // Erased only after its hold was read, as the iterator is invalid from here on. A live hold
    // vanishes with its record: 2 reported and one hold made 3, and now make 2.
    room.joiners.erase(it);
    room.current_size = room.occupied(now_ms);
    return Outcome::ok;
}

Outcome heartbeat_room(Room& room, uint16_t node, const std::string& token, int current_size, int humans,
                       int64_t now_ms) {
    // A joiner's own valid token is refused here too, since only the creator's count is accepted.
    if (room.creator.node_id != node || !token_fits(room.creator, token)) return Outcome::wrong_token;
    if (current_size < room.fewest_players() || current_size > room.max_size || humans > current_size)
        return Outcome::bad_size;
    room.reported_humans = std::max(-1, humans);
    // reported_size serves as a running count while holds are released. From 1 reported and three
    // holds, a heartbeat of 3 clears the two oldest and leaves 3 + 1 = 4 places taken. The cleared
    // records stay, so those joiners can still prove their token and drop.
    for (Member& m : room.joiners) {
        if (current_size <= room.reported_size) break;
        if (!holding(m, now_ms)) continue;
        m.hold_until_ms = 0;
        ++room.reported_size;
    }
    // Needed when the loop did not reach the new count: the host gained more players than there
    // were holds, or its count fell.
    room.reported_size = current_size;
    room.current_size = room.occupied(now_ms);
    return Outcome::ok;
}

// The keys must stay in step with from_record(), which reads them by the same names.
nlohmann::json to_record(const Room& r) {
    auto member = [](const Member& m) {
        return nlohmann::json{{"node", m.node_id}, {"token", m.token_digest}, {"from", m.address}, {"hold", m.hold_until_ms}};
    };
    nlohmann::json joiners = nlohmann::json::array();
    for (const Member& m : r.joiners) joiners.push_back(member(m));
    return {{"id", r.network_id},      {"name", r.name},           {"hname", r.host_name},           {"max", r.max_size},
            {"cur", r.current_size},   {"seen", r.reported_size},  {"plays", r.host_plays},  {"people", r.reported_humans}, {"adv", r.advertise},
            {"pw", r.password_digest}, {"host", r.host_address},   {"port", r.host_port},
            {"direct", r.direct},      {"source", r.host_source},  {"owner", r.owner},
            {"priv", r.private_address}, {"rating", r.rating},     {"domain", r.domain},
            {"place", r.place},        {"relay", r.relay_id},      {"relay_udp", r.relay_udp},
            {"relay_ws", r.relay_ws},  {"creator", member(r.creator)}, {"joiners", joiners}};
}

std::optional<Room> from_record(const nlohmann::json& j) {
    // A record another version wrote, or a damaged one, reads as no room rather than a crash.
    try {
        auto member = [](const nlohmann::json& m) {
            return Member{m.at("node").get<uint16_t>(), m.at("token").get<std::string>(), m.value("from", ""),
                          m.value("hold", int64_t(0))};
        };
        Room r;
        // Fields read with at() are required and throw when absent; those read with value() have a
        // default. A value of the wrong type throws in either case and ends in the catch below.
        r.network_id = j.at("id").get<uint64_t>();
        r.name = j.at("name").get<std::string>();
        r.host_name = j.value("hname", "");
        r.max_size = j.at("max").get<int>();
        r.current_size = j.at("cur").get<int>();
        // current_size must be read before this line, as it is the fallback; host_source leans on
        // host_address in the same way.
        r.reported_size = j.value("seen", r.current_size);  // records written before holds
        r.reported_humans = j.value("people", -1);
        r.host_plays = j.value("plays", true);
        r.advertise = j.at("adv").get<bool>();
        r.password_digest = j.at("pw").get<std::string>();
        r.host_address = j.at("host").get<std::string>();
        r.host_port = j.at("port").get<uint16_t>();
        r.direct = j.value("direct", true);
        r.host_source = j.value("source", r.host_address);
        r.owner = j.value("owner", "");
        r.place = j.value("place", uint32_t(0));
        r.relay_id = j.value("relay", "");
        r.relay_udp = j.value("relay_udp", "");
        r.relay_ws = j.value("relay_ws", "");
        r.private_address = j.at("priv").get<std::string>();
        r.rating = j.at("rating").get<int32_t>();
        r.domain = j.at("domain").get<int32_t>();
        r.creator = member(j.at("creator"));
        for (const auto& m : j.at("joiners")) r.joiners.push_back(member(m));
        return r;
    } catch (const nlohmann::json::exception&) { return std::nullopt; }
}

nlohmann::json to_record(const RelayRecord& r) {
    return {{"id", r.id},       {"udp", r.udp},   {"ws", r.ws},     {"rooms", r.rooms}, {"peers", r.peers},
            {"bps", r.bytes_per_second}, {"time", r.time}, {"seen", r.seen_ms}};
}

std::optional<RelayRecord> relay_from_record(const nlohmann::json& j) {
    try {
        // Unlike a room's record, every key is required. The values fill RelayRecord by position,
        // so their order must follow its declaration.
        return RelayRecord{j.at("id").get<std::string>(), j.at("udp").get<std::string>(), j.at("ws").get<std::string>(),
                           j.at("rooms").get<int64_t>(),  j.at("peers").get<int64_t>(), j.at("bps").get<int64_t>(),
                           j.at("time").get<int64_t>(),   j.at("seen").get<int64_t>()};
    } catch (const nlohmann::json::exception&) { return std::nullopt; }
}

// A public room in domain 0 with 3 of 8 places taken, no relay and no human count gives 0, 0, 3,
// 8, an empty field, the name, the host name and 3. The size is the one stored at the last change,
// so holds that ran out since are still in it.
std::string to_listing_line(const Room& r) {
    return std::to_string(r.domain) + "\t" + (r.is_private() ? "1" : "0") + "\t" + std::to_string(r.current_size) +
           "\t" + std::to_string(r.max_size) + "\t" + r.relay_id + "\t" + r.name + "\t" + r.host_name + "\t" +
           std::to_string(r.humans_among(r.current_size));
}

std::optional<Listing> from_listing_line(uint64_t network_id, const std::string& line) {
    Listing l;
    l.summary.networkId = network_id;
    const char* p = line.data();
    const char* end = p + line.size();
    int flag = 0;
    // Each call reads from p and moves it past the tab, so the calls must follow the order of the
    // fields. A number that ends the line without a tab fails.
    auto number = [&](auto& out) {
        auto [next, ec] = std::from_chars(p, end, out);
        if (ec != std::errc() || next == end || *next != '\t') return false;
        p = next + 1;
        return true;
    };
    if (!number(l.domain) || !number(flag) || !number(l.summary.currentSize) || !number(l.summary.maxSize))
        return std::nullopt;
    l.is_private = flag != 0;
    // An empty relay field is valid: the tab is then found at p itself and relay_id stays empty.
    const char* tab = std::find(p, end, '\t');
    if (tab == end) return std::nullopt;
    l.relay_id.assign(p, tab);
    const char* name_end = std::find(tab + 1, end, '\t');
    l.summary.name.assign(tab + 1, name_end);
    if (name_end == end) return l;
    const char* host_end = std::find(name_end + 1, end, '\t');
    l.summary.hostName.assign(name_end + 1, host_end);
    if (host_end == end) return l;
    int humans = -1;
    auto [last, ec] = std::from_chars(host_end + 1, end, humans);
    // The number must reach the end of the line and not be negative; otherwise the listing is
    // still returned, with humans left at its default. It is capped at the current size, so 5
    // people in a room of 3 read as 3.
    if (ec == std::errc() && last == end && humans >= 0) l.summary.humans = std::min(humans, l.summary.currentSize);
    return l;
}

}  // namespace mm

