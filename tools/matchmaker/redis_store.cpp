// Rooms in Redis, shared by every service process that names the same server. A room is a
// hash under its own key (the whole room as JSON, and its listing line, which is all a list
// request reads), expiring by itself (Redis's own timer) when its host stops sending
// heartbeats; a sorted set keeps the order of creation for listing. Changes are
// optimistic transactions (WATCH, then MULTI/EXEC), retried when another process wrote the
// room in between, so two processes can never both take a room's last place.
#include <hiredis/hiredis.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "room_store.h"

namespace mm {
namespace {

const std::string kIndexKey = "tankbattle:mm:rooms";  // network id by creation order
const std::string kSeqKey = "tankbattle:mm:seq";
const std::string kRoomKeyPrefix = "tankbattle:mm:room:";
std::string room_key(uint64_t id) { return kRoomKeyPrefix + std::to_string(id); }

constexpr int kUpdateAttempts = 64;  // a room changed under us this often is badly contended
constexpr size_t kMaxIdleConnections = 16;

// Adds the room and its place in the order as one step, unless the id is taken.
const char* kInsertScript = R"(
if redis.call('EXISTS', KEYS[1]) == 1 then return 0 end
redis.call('HSET', KEYS[1], 'room', ARGV[1], 'listing', ARGV[2])
redis.call('PEXPIRE', KEYS[1], ARGV[3])
redis.call('ZADD', KEYS[2], redis.call('INCR', KEYS[3]), ARGV[4])
return 1)";

// A slice of the order with each room's record, in one round trip: id, record (or nil), ...
// The record keys are derived inside, which a single Redis server allows.
const char* kSliceScript = R"(
local ids = redis.call('ZREVRANGE', KEYS[1], ARGV[1], ARGV[2])
local out = {}
for i, id in ipairs(ids) do
  out[2 * i - 1] = id
  out[2 * i] = redis.call('HGET', ARGV[3] .. id, 'listing')
end
return out)";

struct ReplyFree {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

class Connections;

// A connection borrowed for one operation; a broken one is closed instead of given back.
class Connection {
public:
    Connection(Connections& pool, redisContext* c) : pool_(pool), c_(c) {}
    ~Connection();
    Connection(const Connection&) = delete;

    Reply run(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        for (const auto& a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        auto* r = static_cast<redisReply*>(redisCommandArgv(c_, int(argv.size()), argv.data(), lens.data()));
        if (!r) {
            lost_ = discard_ = true;
            throw StoreError(std::string("Redis connection lost: ") + c_->errstr);
        }
        Reply reply(r);
        if (reply->type == REDIS_REPLY_ERROR) {
            discard_ = true;  // it may be left inside a transaction: never lend it again
            throw StoreError("Redis refused " + args[0] + ": " + reply->str);
        }
        return reply;
    }

    bool lost() const { return lost_; }
    void discard() { discard_ = true; }

private:
    Connections& pool_;
    redisContext* c_;
    bool lost_ = false, discard_ = false;
};

class Connections {
public:
    Connections(std::string host, int port) : host_(std::move(host)), port_(port) {}
    ~Connections() {
        for (redisContext* c : idle_) redisFree(c);
    }

    std::unique_ptr<Connection> take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                redisContext* c = idle_.back();
                idle_.pop_back();
                return std::make_unique<Connection>(*this, c);
            }
        }
        const timeval limit{2, 0};
        redisContext* c = redisConnectWithTimeout(host_.c_str(), port_, limit);
        if (!c || c->err) {
            const std::string why = c ? c->errstr : "out of memory";
            if (c) redisFree(c);
            throw StoreError("cannot reach Redis at " + where() + ": " + why);
        }
        redisSetTimeout(c, limit);
        return std::make_unique<Connection>(*this, c);
    }

    void give_back(redisContext* c, bool lost, bool discard) {
        std::lock_guard lock(mutex_);
        if (lost) {
            // Redis went away: every idle connection is as dead as this one.
            for (redisContext* old : idle_) redisFree(old);
            idle_.clear();
        }
        if (discard || idle_.size() >= kMaxIdleConnections) redisFree(c);
        else idle_.push_back(c);
    }

    std::string where() const { return host_ + ":" + std::to_string(port_); }

private:
    const std::string host_;
    const int port_;
    std::mutex mutex_;
    std::vector<redisContext*> idle_;
};

Connection::~Connection() { pool_.give_back(c_, lost_, discard_); }

class RedisStore final : public RoomStore {
    // Runs op on a pooled connection. A connection that broke (Redis restarted since it was
    // opened) is replaced and op runs once more on a fresh one.
    template <class Op>
    auto with_connection(Op op) {
        for (int attempt = 0;; ++attempt) {
            auto c = pool_.take();
            try {
                return op(*c);
            } catch (const StoreError&) {
                if (!c->lost() || attempt == 1) throw;
            } catch (...) {
                c->discard();
                throw;
            }
        }
    }

public:
    RedisStore(std::string host, int port, Clock::duration timeout)
        : pool_(std::move(host), port),
          timeout_ms_(std::to_string(
              std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count()))) {
        auto c = pool_.take();
        c->run({"PING"});
    }

    bool insert(const Room& room) override {
        return with_connection([&](Connection& c) {
            const std::string id = std::to_string(room.network_id);
            Reply r = c.run({"EVAL", kInsertScript, "3", room_key(room.network_id), kIndexKey, kSeqKey,
                             to_record(room).dump(), to_listing_line(room), timeout_ms_, id});
            return r->type == REDIS_REPLY_INTEGER && r->integer == 1;
        });
    }

    bool update(uint64_t network_id, const std::function<Write(Room&)>& change) override {
        const std::string key = room_key(network_id);
        return with_connection([&](Connection& c) {
            for (int attempt = 0; attempt < kUpdateAttempts; ++attempt) {
                c.run({"WATCH", key});
                Reply got = c.run({"HGET", key, "room"});
                std::optional<Room> room;
                if (got->type == REDIS_REPLY_STRING) room = parse(std::string_view(got->str, got->len));
                if (!room || room->network_id != network_id) {
                    c.run({"UNWATCH"});
                    return false;
                }
                const Write w = change(*room);
                if (w == Write::nothing) {
                    c.run({"UNWATCH"});
                    return true;
                }
                c.run({"MULTI"});
                if (w == Write::remove) {
                    c.run({"DEL", key});
                    c.run({"ZREM", kIndexKey, std::to_string(network_id)});
                } else {
                    c.run({"HSET", key, "room", to_record(*room).dump(), "listing", to_listing_line(*room)});
                    if (w == Write::refresh) c.run({"PEXPIRE", key, timeout_ms_});
                }
                Reply done = c.run({"EXEC"});
                if (done->type == REDIS_REPLY_ARRAY) return true;
                // Another process changed the room (or it expired) since WATCH: read it again.
            }
            throw StoreError("room " + std::to_string(network_id) + " is changing too fast to update");
        });
    }

    std::vector<MatchSummary> list(const ListQuery& q) override {
        return with_connection([&](Connection& c) {
            std::vector<MatchSummary> page;
            std::vector<std::string> gone;
            int64_t skip = q.page * q.page_size;
            // The first slice is what the page needs if every room fits; when the query passes
            // rooms by, the slices grow, so a filter that matches little costs few round trips.
            int64_t want = std::max<int64_t>(16, skip + q.page_size);
            for (int64_t from = 0; int(page.size()) < q.page_size;
                 from += want, want = std::min<int64_t>(want * 2, 512)) {
                const Slice slice = read_slice(c, from, want);
                for (const Slice::Entry& e : slice.rooms) {
                    if (int(page.size()) == q.page_size) break;
                    if (e.gone) gone.push_back(e.id);
                    if (!e.listing || !q.wants(*e.listing)) continue;
                    if (skip > 0) {
                        --skip;
                        continue;
                    }
                    page.push_back(e.listing->summary);
                }
                if (slice.last) break;
            }
            forget(c, gone);
            return page;
        });
    }

    size_t count() override {
        return with_connection([&](Connection& c) { return size_t(c.run({"ZCARD", kIndexKey})->integer); });
    }

    void sweep() override {
        with_connection([&](Connection& c) {
            constexpr int64_t kBatch = 512;
            std::vector<std::string> gone;
            for (int64_t from = 0;; from += kBatch) {
                const Slice slice = read_slice(c, from, kBatch);
                for (const Slice::Entry& e : slice.rooms)
                    if (e.gone) gone.push_back(e.id);
                if (slice.last) break;
            }
            forget(c, gone);
            return 0;
        });
    }

    std::string describe() const override { return "Redis at " + pool_.where(); }

private:
    static std::optional<Room> parse(std::string_view text) {
        const auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded()) return std::nullopt;
        return from_record(j);
    }

    // Rooms from..from+count-1 in the order of creation, newest first, with their listings.
    struct Slice {
        struct Entry {
            std::string id;
            bool gone = false;               // its key expired or was deleted
            std::optional<Listing> listing;  // none if gone, or unreadable (then kept, not listed)
        };
        std::vector<Entry> rooms;
        bool last = false;  // nothing after these
    };
    static Slice read_slice(Connection& c, int64_t from, int64_t count) {
        Reply r = c.run({"EVAL", kSliceScript, "1", kIndexKey, std::to_string(from), std::to_string(from + count - 1),
                         kRoomKeyPrefix});
        Slice slice;
        for (size_t i = 0; i + 1 < r->elements; i += 2) {
            const redisReply* rec = r->element[i + 1];
            std::string id(r->element[i]->str, r->element[i]->len);
            Slice::Entry e{std::move(id), rec->type != REDIS_REPLY_STRING, std::nullopt};
            if (!e.gone)
                e.listing =
                    from_listing_line(std::strtoull(e.id.c_str(), nullptr, 10), std::string(rec->str, rec->len));
            slice.rooms.push_back(std::move(e));
        }
        slice.last = int64_t(slice.rooms.size()) < count;
        return slice;
    }

    static void forget(Connection& c, const std::vector<std::string>& ids) {
        if (ids.empty()) return;
        std::vector<std::string> zrem{"ZREM", kIndexKey};
        zrem.insert(zrem.end(), ids.begin(), ids.end());
        c.run(zrem);
    }

    Connections pool_;
    const std::string timeout_ms_;
};

}  // namespace

std::unique_ptr<RoomStore> make_redis_store(const std::string& host, int port, Clock::duration heartbeat_timeout) {
    return std::make_unique<RedisStore>(host, port, heartbeat_timeout);
}

}  // namespace mm
