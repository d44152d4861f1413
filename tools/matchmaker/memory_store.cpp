// Rooms in this process's memory, behind one lock. Requests are short and rooms few
// (thousands), so one lock costs less than it would save to split it.
#include <map>
#include <mutex>
#include <unordered_map>

#include "room_store.h"

namespace mm {
namespace {

// Two maps describe each room: rooms_ finds it by network id, order_ by creation number, so
// listing needs no sort. insert() and erase() change both together, and list() depends on that:
// rooms_.at() throws for an id that only order_ holds.
class MemoryStore final : public RoomStore {
public:
    explicit MemoryStore(Clock::duration timeout) : timeout_(timeout) {}

    bool insert(const Room& room) override {
        std::lock_guard lock(mutex_);
        tidy(Clock::now());
        if (rooms_.count(room.network_id)) return false;
        // Numbers only rise and are not reused after a removal, so the last key in order_ is the
        // newest room.
        const uint64_t seq = ++last_seq_;
        rooms_[room.network_id] = Entry{room, seq, Clock::now() + timeout_};
        order_[seq] = room.network_id;
        return true;
    }

    // change runs with the lock held, so it must not call back into this store: the mutex is not
    // recursive. True means a live room was found, even if nothing was written.
    bool update(uint64_t network_id, const std::function<Write(Room&)>& change) override {
        std::lock_guard lock(mutex_);
        auto it = rooms_.find(network_id);
        if (it == rooms_.end() || expired(it->second, Clock::now())) return false;
        Room copy = it->second.room;  // a change that writes nothing leaves no trace
        switch (change(copy)) {
        case Write::nothing: break;
        // The deadline stays put, so this write does not prolong the room's life as refresh does.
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
        std::vector<MatchSummary> page;
        // Counts down on live rooms that match the query, not on raw entries: page 2 with 10 a
        // page passes over 20 matches.
        int64_t skip = q.page * q.page_size;
        for (auto it = order_.rbegin(); it != order_.rend() && int(page.size()) < q.page_size; ++it) {
            const Entry& e = rooms_.at(it->second);
            if (expired(e, now) || !q.wants(e.room)) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            page.push_back({e.room.network_id, e.room.name, e.room.current_size, e.room.max_size});
        }
        return page;
    }

    // May include rooms that expired less than a second ago, when tidy() declines to run again so
    // soon.
    size_t count() override {
        std::lock_guard lock(mutex_);
        tidy(Clock::now());
        return rooms_.size();
    }

    void sweep() override {
        std::lock_guard lock(mutex_);
        // Resets the once-a-second limit so the tidy() below does its pass now.
        last_sweep_ = {};
        tidy(Clock::now());
    }

    std::string describe() const override { return "memory"; }

private:
    struct Entry {
        Room room;
        uint64_t seq = 0;
        Clock::time_point deadline;
    };

    static bool expired(const Entry& e, Clock::time_point now) { return now >= e.deadline; }

    void erase(std::unordered_map<uint64_t, Entry>::iterator it) {
        // Must come first: seq is read from the entry that the next line destroys.
        order_.erase(it->second.seq);
        rooms_.erase(it);
    }

    // Every read skips expired rooms; this frees them, at most once a second.
    void tidy(Clock::time_point now) {
        if (now - last_sweep_ < std::chrono::seconds(1)) return;
        last_sweep_ = now;
        for (auto it = rooms_.begin(); it != rooms_.end();) {
            // Taken before erase(), which invalidates the iterator to the removed room but no
            // other.
            auto next = std::next(it);
            if (expired(it->second, now)) erase(it);
            it = next;
        }
    }

    const Clock::duration timeout_;
    std::mutex mutex_;
    std::unordered_map<uint64_t, Entry> rooms_;
    std::map<uint64_t, uint64_t> order_;  // creation order -> network id
    uint64_t last_seq_ = 0;
    Clock::time_point last_sweep_{};
};

}  // namespace

std::unique_ptr<RoomStore> make_memory_store(Clock::duration heartbeat_timeout) {
    return std::make_unique<MemoryStore>(heartbeat_timeout);
}

}  // namespace mm
