// Where rooms live. The memory store serves one process; the Redis store lets several
// service processes share rooms and survive a restart. Rooms expire on their own when their
// host stops sending heartbeats, in both.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "room.h"

namespace mm {

// The store cannot be reached; the request changed nothing and may be sent again.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a change made to a room asks the store to do with it.
enum class Write {
    nothing,  // leave the room as it was
    keep,     // write it back, its expiry unchanged
    refresh,  // write it back and start its heartbeat timeout again
    remove,   // the room is closed
};

// Whether a change must go through even when the store is short of memory: heartbeats and
// drops, which keep live rooms alive and free places, rewrite a room at its size or free it.
enum class Need { ordinary, essential };

enum class Added { ok, id_taken, owner_full };

// A relay as its last heartbeat described it.
struct RelayRecord {
    std::string id, udp, ws;
    int64_t rooms = 0, peers = 0, bytes_per_second = 0;
    int64_t time = 0;     // the relay's own clock (unix s): each heartbeat's must be later
    int64_t seen_ms = 0;  // when a service took it (unix ms)
};
nlohmann::json to_record(const RelayRecord& r);
std::optional<RelayRecord> relay_from_record(const nlohmann::json& j);

class RoomStore {
public:
    virtual ~RoomStore() = default;
    // Adds a room with a full heartbeat timeout, unless its id is taken or its owner already
    // has rooms_per_owner open rooms (checked and added as one step).
    virtual Added insert(const Room& room, int rooms_per_owner) = 0;
    // Runs change on the room and does what it asks, as one atomic step even across service
    // processes: change may run more than once when another process got there first, so it
    // must only work on the room it is given. False if there is no such open room.
    virtual bool update(uint64_t network_id, const std::function<Write(Room&)>& change,
                        Need need = Need::ordinary) = 0;
    // One page of open rooms that the query wants, in the order of their places from the
    // query's starting place round.
    virtual std::vector<MatchSummary> list(const ListQuery& query) = 0;
    // Open rooms, roughly: expired ones may count until a sweep.
    virtual size_t count() = 0;
    // Forgets expired rooms for good (reads already skip them).
    virtual void sweep() = 0;
    // Keeps a relay's heartbeat unless one with the same or a later time is kept already
    // (false: a replayed or out-of-order one). Works when the store is short of memory.
    virtual bool relay_heartbeat(const RelayRecord& relay) = 0;
    // Every relay kept, silent ones too (callers judge them by seen_ms); those silent for
    // long are forgotten.
    virtual std::vector<RelayRecord> relays() = 0;
    virtual std::string describe() const = 0;
};

using Clock = std::chrono::steady_clock;
// A relay silent this long is forgotten by the store (it was gone long before).
constexpr int64_t kForgetRelayMs = 10 * 60 * 1000;

// Wall-clock time in ms: what rooms record (holds), the same in every service process.
inline int64_t unix_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<RoomStore> make_memory_store(Clock::duration heartbeat_timeout);
// "HOST:PORT" (the part after "redis://"). Throws StoreError when Redis does not answer, or
// when it is set up so that rooms could be lost (see the README).
std::unique_ptr<RoomStore> make_redis_store(const std::string& host, int port, Clock::duration heartbeat_timeout);

}  // namespace mm
