// Rooms in Redis, shared by every service process that names the same server. A room is a
// hash under its own key (the whole room as JSON, and its listing line, which is all a list
// request reads), expiring by itself (Redis's own timer) when its host stops sending
// heartbeats; a sorted set keeps the order of creation for listing. A change reads the room,
// works on it here, and writes it back with a script that checks the room is still as it was
// read (else it reads again), so two processes can never both take a room's last place.
//
// Redis never holds a request for long: connecting and each command have short timeouts,
// and once Redis has failed to answer, requests are refused at once for a moment rather
// than each waiting out the timeout again. Heartbeats and drops run as scripts allowed to
// write when Redis is at its memory limit: they rewrite a room at the same size or free it,
// so live rooms do not expire because creates filled the memory.
#include <hiredis/hiredis.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "room_store.h"

namespace mm {
namespace {

const std::string kIndexKey = "tankbattle:mm:rooms";  // network id, scored by its listing place
const std::string kRoomKeyPrefix = "tankbattle:mm:room:";
const std::string kRelaysKey = "tankbattle:mm:relays";  // relay id -> its last heartbeat
const std::string kOwnerKeyPrefix = "tankbattle:mm:owner:";  // a set of the rooms one address opened
std::string room_key(uint64_t id) { return kRoomKeyPrefix + std::to_string(id); }
std::string owner_key(const std::string& owner) { return kOwnerKeyPrefix + owner; }

constexpr int kUpdateAttempts = 64;  // a room changed under us this often is badly contended
constexpr size_t kMaxIdleConnections = 16;
// Redis answers a healthy request in well under a millisecond; these only bound a stall.
constexpr timeval kConnectTimeout{0, 300'000};
constexpr timeval kCommandTimeout{0, 500'000};
// After Redis failed to answer, requests are refused at once for this long.
constexpr auto kRestAfterFailure = std::chrono::milliseconds(1000);

// Adds the room, its place in the order and its owner's count as one step: 1 added, 0 the id
// is taken, 2 the owner has its most open rooms (its rooms gone since are forgotten here).
// KEYS: room, index, owner. ARGV: record, listing, timeout ms, id, place, most rooms, prefix.
const char* kInsertScript = R"(#!lua
if redis.call('EXISTS', KEYS[1]) == 1 then return 0 end
local open = 0
for _, id in ipairs(redis.call('SMEMBERS', KEYS[3])) do
  if redis.call('EXISTS', ARGV[7] .. id) == 1 then open = open + 1 else redis.call('SREM', KEYS[3], id) end
end
if open >= tonumber(ARGV[6]) then return 2 end
redis.call('HSET', KEYS[1], 'room', ARGV[1], 'listing', ARGV[2])
redis.call('PEXPIRE', KEYS[1], ARGV[3])
redis.call('ZADD', KEYS[2], ARGV[5], ARGV[4])
redis.call('SADD', KEYS[3], ARGV[4])
redis.call('PEXPIRE', KEYS[3], ARGV[3])
return 1)";

// Writes a changed room (or removes it) if it is still the record that was read: 1 done, 0 it
// changed meanwhile (or is gone). ARGV: the record read, then "keep", "refresh" or "remove",
// the new record, its listing line, the timeout in ms, the room's id. KEYS: room, index,
// owner (whose count lives as long as its newest room). The variant allowed to run at
// Redis's memory limit serves heartbeats and drops.
const std::string kChangeBody = R"(
if redis.call('HGET', KEYS[1], 'room') ~= ARGV[1] then return 0 end
if ARGV[2] == 'remove' then
  redis.call('DEL', KEYS[1])
  redis.call('ZREM', KEYS[2], ARGV[6])
  redis.call('SREM', KEYS[3], ARGV[6])
  return 1
end
redis.call('HSET', KEYS[1], 'room', ARGV[3], 'listing', ARGV[4])
if ARGV[2] == 'refresh' then
  redis.call('PEXPIRE', KEYS[1], ARGV[5])
  redis.call('PEXPIRE', KEYS[3], ARGV[5])
end
return 1)";
const std::string kChangeScript = "#!lua\n" + kChangeBody;
const std::string kEssentialChangeScript = "#!lua flags=allow-oom\n" + kChangeBody;

// A slice of the order with each room's listing, in one round trip: id, listing (or nil), ...
// ARGV: lowest and highest place (ZRANGE BYSCORE bounds), offset, count, key prefix. The
// record keys are derived inside, which a single Redis server allows.
const char* kSliceScript = R"(
local ids = redis.call('ZRANGE', KEYS[1], ARGV[1], ARGV[2], 'BYSCORE', 'LIMIT', ARGV[3], ARGV[4])
local out = {}
for i, id in ipairs(ids) do
  out[2 * i - 1] = id
  out[2 * i] = redis.call('HGET', ARGV[5] .. id, 'listing')
end
return out)";

// Keeps a relay's heartbeat unless the one kept has the same or a later time: 1 kept, 0 not.
// It replaces a record of about the same size, so it may run at Redis's memory limit.
const char* kRelayScript = R"(#!lua flags=allow-oom
local old = redis.call('HGET', KEYS[1], ARGV[1])
if old and cjson.decode(old)['time'] >= tonumber(ARGV[3]) then return 0 end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
return 1)";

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
        errno = 0;
        auto* r = static_cast<redisReply*>(redisCommandArgv(c_, int(argv.size()), argv.data(), lens.data()));
        if (!r) {
            lost_ = discard_ = true;
            stalled_ = timed_out();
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
    bool stalled() const { return stalled_; }
    void discard() { discard_ = true; }

    // The last failure was Redis not answering in time, rather than refusing or closing.
    static bool timed_out() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT || errno == EINPROGRESS; }

private:
    Connections& pool_;
    redisContext* c_;
    bool lost_ = false, stalled_ = false, discard_ = false;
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
            if (Clock::now() < resting_until_)
                throw StoreError("Redis at " + where() + " did not answer a moment ago");
            if (!idle_.empty()) {
                redisContext* c = idle_.back();
                idle_.pop_back();
                return std::make_unique<Connection>(*this, c);
            }
        }
        errno = 0;
        redisContext* c = redisConnectWithTimeout(host_.c_str(), port_, kConnectTimeout);
        if (!c || c->err) {
            const std::string why = c ? c->errstr : "out of memory";
            if (c) redisFree(c);
            if (Connection::timed_out()) rest();
            throw StoreError("cannot reach Redis at " + where() + ": " + why);
        }
        redisSetTimeout(c, kCommandTimeout);
        return std::make_unique<Connection>(*this, c);
    }

    void give_back(redisContext* c, bool lost, bool stalled, bool discard) {
        std::lock_guard lock(mutex_);
        if (lost) {
            // Redis went away or stalled: every idle connection is as dead as this one.
            for (redisContext* old : idle_) redisFree(old);
            idle_.clear();
        }
        if (stalled) resting_until_ = Clock::now() + kRestAfterFailure;
        if (discard || idle_.size() >= kMaxIdleConnections) redisFree(c);
        else idle_.push_back(c);
    }

    std::string where() const { return host_ + ":" + std::to_string(port_); }

private:
    void rest() {
        std::lock_guard lock(mutex_);
        resting_until_ = Clock::now() + kRestAfterFailure;
    }

    const std::string host_;
    const int port_;
    std::mutex mutex_;
    std::vector<redisContext*> idle_;
    Clock::time_point resting_until_{};
};

Connection::~Connection() { pool_.give_back(c_, lost_, stalled_, discard_); }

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
                if (!c->lost() || c->stalled() || attempt == 1) throw;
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
        check_server(*c);
    }

    Added insert(const Room& room, int rooms_per_owner) override {
        return with_connection([&](Connection& c) {
            const std::string id = std::to_string(room.network_id);
            Reply r = c.run({"EVAL", kInsertScript, "3", room_key(room.network_id), kIndexKey, owner_key(room.owner),
                             to_record(room).dump(), to_listing_line(room), timeout_ms_, id,
                             std::to_string(room.place), std::to_string(rooms_per_owner), kRoomKeyPrefix});
            const long long got = r->type == REDIS_REPLY_INTEGER ? r->integer : 0;
            return got == 1 ? Added::ok : got == 2 ? Added::owner_full : Added::id_taken;
        });
    }

    bool update(uint64_t network_id, const std::function<Write(Room&)>& change, Need need) override {
        const std::string key = room_key(network_id);
        return with_connection([&](Connection& c) {
            for (int attempt = 0; attempt < kUpdateAttempts; ++attempt) {
                Reply got = c.run({"HGET", key, "room"});
                if (got->type != REDIS_REPLY_STRING) return false;
                const std::string read(got->str, got->len);
                std::optional<Room> room = parse(read);
                if (!room || room->network_id != network_id) return false;
                const Write w = change(*room);
                if (w == Write::nothing) return true;
                const char* how = w == Write::remove ? "remove" : w == Write::refresh ? "refresh" : "keep";
                Reply done = c.run({"EVAL", need == Need::essential ? kEssentialChangeScript : kChangeScript, "3",
                                    key, kIndexKey, owner_key(room->owner), read, how, w == Write::remove ? "" : to_record(*room).dump(),
                                    w == Write::remove ? "" : to_listing_line(*room), timeout_ms_,
                                    std::to_string(network_id)});
                if (done->type == REDIS_REPLY_INTEGER && done->integer == 1) return true;
                // Another process changed the room (or it expired) since it was read: again.
            }
            throw StoreError("room " + std::to_string(network_id) + " is changing too fast to update");
        });
    }

    std::vector<MatchSummary> list(const ListQuery& q) override {
        return with_connection([&](Connection& c) {
            std::vector<MatchSummary> page;
            std::vector<std::string> gone;
            int64_t skip = q.page * q.page_size;
            // From the starting place to the end, then round from the beginning to it. The
            // first slice is what the page needs if every room fits; when the query passes
            // rooms by, the slices grow, so a filter that matches little costs few round trips.
            const std::string start = std::to_string(q.start_place);
            const std::pair<std::string, std::string> parts[] = {{start, "+inf"}, {"-inf", "(" + start}};
            for (const auto& [low, high] : parts) {
                int64_t want = std::max<int64_t>(16, skip + q.page_size);
                for (int64_t from = 0; int(page.size()) < q.page_size;
                     from += want, want = std::min<int64_t>(want * 2, 512)) {
                    const Slice slice = read_slice(c, low, high, from, want);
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
                const Slice slice = read_slice(c, "-inf", "+inf", from, kBatch);
                for (const Slice::Entry& e : slice.rooms)
                    if (e.gone) gone.push_back(e.id);
                if (slice.last) break;
            }
            forget(c, gone);
            return 0;
        });
    }

    bool relay_heartbeat(const RelayRecord& relay) override {
        return with_connection([&](Connection& c) {
            Reply r = c.run({"EVAL", kRelayScript, "1", kRelaysKey, relay.id, to_record(relay).dump(),
                             std::to_string(relay.time)});
            return r->type == REDIS_REPLY_INTEGER && r->integer == 1;
        });
    }

    std::vector<RelayRecord> relays() override {
        return with_connection([&](Connection& c) {
            Reply r = c.run({"HGETALL", kRelaysKey});
            std::vector<RelayRecord> out;
            std::vector<std::string> forget{"HDEL", kRelaysKey};
            const int64_t now = unix_ms();
            for (size_t i = 0; i + 1 < r->elements; i += 2) {
                const redisReply* v = r->element[i + 1];
                const auto j = nlohmann::json::parse(std::string_view(v->str, v->len), nullptr, false);
                std::optional<RelayRecord> relay = j.is_discarded() ? std::nullopt : relay_from_record(j);
                if (relay && now - relay->seen_ms <= kForgetRelayMs) out.push_back(std::move(*relay));
                else forget.emplace_back(r->element[i]->str, r->element[i]->len);
            }
            if (forget.size() > 2) c.run(forget);
            return out;
        });
    }

    std::string describe() const override { return "Redis at " + pool_.where(); }

private:
    // Rooms live only while their keys do: a Redis that may evict keys would drop open
    // rooms, and a Redis older than 7 cannot let heartbeats write at its memory limit.
    void check_server(Connection& c) {
        const std::string info = text_of(c.run({"INFO", "all"}));
        auto field = [&](const std::string& name) {
            const size_t at = info.find("\n" + name + ":");
            if (at == std::string::npos) return std::string();
            const size_t from = at + name.size() + 2;
            return info.substr(from, info.find_first_of("\r\n", from) - from);
        };
        const std::string version = field("redis_version");
        if (std::atoi(version.c_str()) < 7)
            throw StoreError("Redis at " + pool_.where() + " is version " + (version.empty() ? "unknown" : version) +
                             "; the service needs 7.0 or later");
        const std::string policy = field("maxmemory_policy");
        if (policy != "noeviction")
            throw StoreError("Redis at " + pool_.where() + " has maxmemory-policy " +
                             (policy.empty() ? "unknown" : policy) +
                             ", which may evict open rooms; set maxmemory-policy noeviction");
    }

    static std::string text_of(const Reply& r) {
        return r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS
                   ? std::string(r->str, r->len)
                   : std::string();
    }

    static std::optional<Room> parse(std::string_view text) {
        const auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded()) return std::nullopt;
        return from_record(j);
    }

    // Rooms from..from+count-1 of those placed from low to high, with their listings.
    struct Slice {
        struct Entry {
            std::string id;
            bool gone = false;               // its key expired or was deleted
            std::optional<Listing> listing;  // none if gone, or unreadable (then kept, not listed)
        };
        std::vector<Entry> rooms;
        bool last = false;  // nothing after these
    };
    static Slice read_slice(Connection& c, const std::string& low, const std::string& high, int64_t from,
                            int64_t count) {
        Reply r = c.run({"EVAL", kSliceScript, "1", kIndexKey, low, high, std::to_string(from), std::to_string(count),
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
