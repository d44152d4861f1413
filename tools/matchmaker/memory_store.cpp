// Rooms in this process's memory, behind one lock. Requests are short and rooms few
// (thousands), so one lock costs less than it would save to split it.
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "room_store.h"

namespace mm {
namespace {

// Keeps rooms in one map by id, with two indexes beside it: one in listing order, one by owner.
// Inserting fills all three and erase empties all three, so an id found in an index can be looked
// up in the rooms without a check. Each public method that touches the maps takes the lock itself,
// and the private helpers expect it to be held already. A room lives until its deadline, which
// only an insert or a refreshing update sets. Relay records sit apart and age by their own
// wall-clock stamp.
class MemoryStore final : public RoomStore {
public:
    explicit MemoryStore(Clock::duration timeout) : timeout_(timeout) {}

    Added insert(const Room& room, int rooms_per_owner) override {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        tidy(now);
        // An expired room that tidy has not freed yet still holds its id.
        if (rooms_.count(room.network_id)) return Added::id_taken;
        if (auto it = owned_.find(room.owner); it != owned_.end()) {
            int open = 0;
            // Expired rooms do not count against the owner: with three ids, one of them expired,
            // and a limit of 2, open is 2 and the insert is refused.
            for (uint64_t id : it->second) open += !expired(rooms_.at(id), now);
            if (open >= rooms_per_owner) return Added::owner_full;
        }
        const OrderKey key{room.place, room.network_id};
        rooms_[room.network_id] = Entry{room, key, now + timeout_};
        order_[key] = room.network_id;
        owned_[room.owner].insert(room.network_id);
        return Added::ok;
    }

    // Returns whether a live room was found, even if the change wrote nothing. The change runs
    // under the lock, which is not recursive, so it must not call back into the store.
    bool update(uint64_t network_id, const std::function<Write(Room&)>& change, Need) override {
        std::lock_guard lock(mutex_);
        auto it = rooms_.find(network_id);
        if (it == rooms_.end() || expired(it->second, Clock::now())) return false;
        Room copy = it->second.room;  // a change that writes nothing leaves no trace
        switch (change(copy)) {
        case Write::nothing: break;
        // Stores the change but leaves the deadline alone; only refresh extends the room's life.
        case Write::keep: it->second.room = std::move(copy); break;
        case Write::refresh:
            it->second.room = std::move(copy);
            it->second.deadline = Clock::now() + timeout_;
            break;
        case Write::remove: erase(it); break;
        }
        return true;
    }

    std::vector<MatchSummary> list(const ListQuery& q) override {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        const int64_t now_ms = unix_ms();
        std::vector<MatchSummary> page;
        // Counts matching live rooms, not map entries: page 2 of size 10 passes over 20 rooms that
        // the query wants.
        int64_t skip = q.page * q.page_size;
        // From the starting place to the end, then round from the beginning to it.
        const auto start = order_.lower_bound(OrderKey{q.start_place, 0});
        auto visit = [&](auto from, auto to) {
            for (auto it = from; it != to && int(page.size()) < q.page_size; ++it) {
                const Entry& e = rooms_.at(it->second);
                if (expired(e, now) || !q.wants(e.room)) continue;
                if (skip > 0) {
                    --skip;
                    continue;
                }
                const int taken = e.room.occupied(now_ms);
                page.push_back({e.room.network_id, e.room.name, taken, e.room.max_size, e.room.host_name,
                                e.room.humans_among(taken)});
            }
        };
        visit(start, order_.end());
        // Stops where the first pass began, so no room appears twice. If no place is at or after
        // the starting one, the first pass is empty and this one covers everything.
        visit(order_.begin(), start);
        return page;
    }

    size_t count() override {
        std::lock_guard lock(mutex_);
        tidy(Clock::now());
        return rooms_.size();
    }

    void sweep() override {
        std::lock_guard lock(mutex_);
        // Back to the clock's epoch, so that tidy's once-a-second limit does not turn this call
        // away.
        last_sweep_ = {};
        tidy(Clock::now());
    }

    bool relay_heartbeat(const RelayRecord& relay) override {
        std::lock_guard lock(mutex_);
        RelayRecord& kept = relays_[relay.id];
        // An empty id marks a record that the lookup has just created. Otherwise time must grow:
        // after 100, both 99 and 100 are refused and 101 is taken.
        if (!kept.id.empty() && kept.time >= relay.time) return false;
        kept = relay;
        return true;
    }

    std::vector<RelayRecord> relays() override {
        std::lock_guard lock(mutex_);
        const int64_t now = unix_ms();
        std::vector<RelayRecord> out;
        for (auto it = relays_.begin(); it != relays_.end();) {
            if (now - it->second.seen_ms > kForgetRelayMs) it = relays_.erase(it);
            else out.push_back((it++)->second);
        }
        return out;
    }

    std::string describe() const override { return "memory"; }

private:
    using OrderKey = std::pair<uint32_t, uint64_t>;  // place, then id
    struct Entry {
        Room room;
        // A copy of the key the room was indexed under, so erase finds that entry whatever an
        // update did to the room. The owner has no such copy, so updates must leave it unchanged.
        OrderKey key;
        Clock::time_point deadline;
    };

    static bool expired(const Entry& e, Clock::time_point now) { return now >= e.deadline; }

    void erase(std::unordered_map<uint64_t, Entry>::iterator it) {
        order_.erase(it->second.key);
        if (auto o = owned_.find(it->second.room.owner); o != owned_.end()) {
            o->second.erase(it->first);
            if (o->second.empty()) owned_.erase(o);
        }
        // Last, because the lines above still read the key, owner and id through this iterator.
        rooms_.erase(it);
    }

    // Every read skips expired rooms; this frees them, at most once a second.
    void tidy(Clock::time_point now) {
        if (now - last_sweep_ < std::chrono::seconds(1)) return;
        last_sweep_ = now;
        for (auto it = rooms_.begin(); it != rooms_.end();) {
            // Taken before erase invalidates the current iterator; the others stay valid.
            auto next = std::next(it);
            if (expired(it->second, now)) erase(it);
            it = next;
        }
    }

    const Clock::duration timeout_;
    std::mutex mutex_;
    std::unordered_map<uint64_t, Entry> rooms_;
    std::map<OrderKey, uint64_t> order_;  // listing order -> network id
    std::unordered_map<std::string, std::set<uint64_t>> owned_;  // owner -> its rooms
    std::unordered_map<std::string, RelayRecord> relays_;
    Clock::time_point last_sweep_{};
};

}  // namespace

// The class is local to this source file, so other code gets a store only through here.
std::unique_ptr<RoomStore> make_memory_store(Clock::duration heartbeat_timeout) {
    return std::make_unique<MemoryStore>(heartbeat_timeout);
}

}  // namespace mm
