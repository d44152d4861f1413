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

class RoomStore {
public:
    virtual ~RoomStore() = default;
    // Adds a room, newest of all, with a full heartbeat timeout. False if its id is taken.
    virtual bool insert(const Room& room) = 0;
    // Runs change on the room and does what it asks, as one atomic step even across service
    // processes: change may run more than once when another process got there first, so it
    // must only work on the room it is given. False if there is no such open room.
    virtual bool update(uint64_t network_id, const std::function<Write(Room&)>& change) = 0;
    // One page of open rooms that the query wants, newest first.
    virtual std::vector<MatchSummary> list(const ListQuery& query) = 0;
    // Open rooms, roughly: expired ones may count until a sweep.
    virtual size_t count() = 0;
    // Forgets expired rooms for good (reads already skip them).
    virtual void sweep() = 0;
    virtual std::string describe() const = 0;
};

using Clock = std::chrono::steady_clock;

std::unique_ptr<RoomStore> make_memory_store(Clock::duration heartbeat_timeout);
// "HOST:PORT" (the part after "redis://"). Throws StoreError when Redis does not answer.
std::unique_ptr<RoomStore> make_redis_store(const std::string& host, int port, Clock::duration heartbeat_timeout);

}  // namespace mm
