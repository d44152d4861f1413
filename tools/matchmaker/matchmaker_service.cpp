#include "matchmaker_service.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "http_server.h"
#include "platform/engine/display_name.h"
#include "platform/matchmaking/matchmaking_messages.h"
#include "platform/relay/relay_secret.h"
#include "platform/relay/relay_ticket.h"
#include "probe.h"
#include "rate_limiter.h"
#include "room_store.h"
#include "secrets.h"

using namespace mm;
using Json = nlohmann::json;
using matchmaking::kNetworkIdBound;
using matchmaking::split_address;

namespace {

constexpr size_t kMaxBodyBytes = 8 * 1024;
constexpr int kIdAttempts = 8;  // ids are random over 2^53: a second try is already rare
// Threads that run requests against the store. A stalled Redis holds each for at most its
// command timeout; the I/O thread never waits on them.
constexpr int kWorkers = 4;
// Requests waiting for a worker at most; more are refused at once (503) rather than queued
// behind a stalled store.
constexpr int kMostQueued = 256;
// A relay's heartbeat's clock may be this far off ours.
constexpr int64_t kRelayClockSkewSeconds = 30;
// Relays are read from the store at most this often by one process.
constexpr int64_t kRelayCacheMs = 1'000;
constexpr const char* kUnreachable = "The host cannot be reached.";
constexpr size_t kMaxHostNameChars = 24;  // characters of a host's online name kept for the list (a player's own limit)

struct Answer {
    int status = 200;
    Json body;
};

// The body has to be a JSON object, since setting a key on an array throws. The default empty
// object serves requests that have nothing to report but success.
Answer granted(Json body = Json::object()) {
    body[matchmaking::kSuccessKey] = true;
    return {200, std::move(body)};
}

Answer refuse(int status, const std::string& why) {
    return {status, {{matchmaking::kSuccessKey, false}, {matchmaking::kErrorKey, why}}};
}

Answer refuse(Outcome o) {
    switch (o) {
    case Outcome::unknown_room: return refuse(404, "no such room");
    case Outcome::unknown_node: return refuse(404, "no such node in this room");
    case Outcome::wrong_token: return refuse(403, "wrong access token");
    case Outcome::wrong_password: return refuse(403, "wrong password");
    case Outcome::full: return refuse(409, "the room is full");
    case Outcome::bad_size:
        return refuse(400, "\"current_size\" must be from 1 to the room's size (from 0 for a host that does not "
                           "play), and \"humans\" at most that");
    case Outcome::holding_enough:
        return refuse(429, "joins from this address are still on their way to this room; wait a moment");
    case Outcome::ok: break;
    }
    return refuse(500, "unexpected outcome");
}

// The reason given for a refusal that the HTTP layer made before any handler ran.
std::string reason_for(int status) {
    switch (status) {
    case 400: return "bad request";
    case 403: return "this origin is not allowed";
    case 404: return "no such request";
    case 405: return "requests are sent with POST";
    case 413: return "the body is over 8 KiB";
    case 431: return "the headers are too long or too many";
    case 429: return "too many requests; slow down";
    default: return "refused";
    }
}

// By default dump() throws on a string that is not valid UTF-8; the replace handler writes a
// substitute character instead, so an answer can still be sent.
std::string text_of(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

int64_t unix_seconds() { return unix_ms() / 1000; }

// The same address however it was written ("::ffff:1.2.3.4" is 1.2.3.4); false for a name.
bool same_address(const std::string& a, const std::string& b) {
    boost::system::error_code ea, eb;
    auto x = boost::asio::ip::make_address(a, ea), y = boost::asio::ip::make_address(b, eb);
    if (ea || eb) return false;
    auto plain = [](boost::asio::ip::address v) {
        if (v.is_v6() && v.to_v6().is_v4_mapped())
            return boost::asio::ip::address(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v.to_v6()));
        return v;
    };
    return plain(x) == plain(y);
}

bool relay_url_ok(const std::string& ws) {
    std::string host;
    uint16_t port = 0;
    for (const char* scheme : {"ws://", "wss://"})
        if (ws.rfind(scheme, 0) == 0) return split_address(ws.substr(std::strlen(scheme)), host, port);
    return ws.empty();
}

// A store named by the options, or the reason there is none.
std::unique_ptr<RoomStore> open_store(const std::string& store_url, Clock::duration timeout, std::string& error) {
    if (store_url == "memory") return make_memory_store(timeout);
    const std::string scheme = "redis://";
    if (store_url.rfind(scheme, 0) == 0) {
        std::string host = store_url.substr(scheme.size());
        uint16_t port = 6379;  // Redis's own when none is named
        if (host.empty() || (host.find(':') != std::string::npos && !split_address(host, host, port))) {
            error = "bad Redis address \"" + store_url + "\"";
            return nullptr;
        }
        try {
            return make_redis_store(host, port, timeout);
        } catch (const StoreError& e) {
            // Turns the exception into a reason, so start() can report it through its return value
            // like other failures.
            error = e.what();
            return nullptr;
        }
    }
    error = "unknown store \"" + store_url + "\" (memory or redis://HOST:PORT)";
    return nullptr;
}

}  // namespace

struct MatchmakerService::Impl {
    MatchmakerOptions options;
    std::string secret;
    bool takes_relays = false;
    std::unique_ptr<RoomStore> store;
    std::unique_ptr<RateLimiter> limiter, creates, joins, wrong_from, wrong_in;
    std::unique_ptr<boost::asio::io_context> io;
    std::unique_ptr<HttpServer> server;
    std::unique_ptr<Prober> prober;
    std::unique_ptr<boost::asio::thread_pool> workers;
    std::thread io_thread;
    std::atomic<int> queued{0};  // requests handed to the workers and not yet answered
    // Atomic because port() may be called from one thread while another starts or stops the
    // service; 0 means not listening.
    std::atomic<uint16_t> port{0};

    // Live relays as last read from the store, and the rooms this process gave each since
    // that relay's heartbeat (which counts them from then on).
    std::mutex relays_mutex;
    std::vector<RelayRecord> relays;
    int64_t relays_read_ms = -kRelayCacheMs;
    std::unordered_map<std::string, std::pair<int64_t, int>> given;  // id -> (heartbeat time, rooms)

    // A route reads its request from the body and answers through done, on a worker thread
    // (or, for a create that waits for its probe, later).
    using Done = std::function<void(Answer)>;
    using Route = std::function<void(const std::string& body, const std::string& from, Done done)>;
    std::unordered_map<std::string, Route> routes;

    // A log function in the options replaces spdlog entirely. It is called from request threads
    // too, so it must cope with calls at the same time.
    void log(MatchmakerLogLevel level, const std::string& line) const {
        if (options.log) return options.log(level, line);
        switch (level) {
        case MatchmakerLogLevel::info: spdlog::info("matchmaker: {}", line); break;
        case MatchmakerLogLevel::warning: spdlog::warn("matchmaker: {}", line); break;
        case MatchmakerLogLevel::error: spdlog::error("matchmaker: {}", line); break;
        }
    }

    void create(const CreateMatchRequest& r, const std::string& from, Done done);
    void open_room(Room room, const std::string& from, Done done);
    Answer list(const ListMatchesRequest& r, const std::string& from);
    Answer join(const JoinMatchRequest& r, const std::string& from);
    Answer drop(const DropConnectionRequest& r, const std::string& from);
    Answer heartbeat(const HeartbeatRequest& r, const std::string& from);
    Answer ticket(const RelayTicketRequest& r, const std::string& from);
    Answer relay_heartbeat(const RelayHeartbeatRequest& r, const std::string& from);

    // Read before a store change, never inside one (the memory store holds its lock there).
    std::vector<RelayRecord> live_relays();
    std::optional<RelayRecord> least_loaded_relay();
    std::string sign(uint64_t network_id, char role, uint16_t node) const;
    Json place_answer(const Room& room, const Member& who, const std::string& token, const std::string& from) const;

    // Runs a step that may fail on the store, turning the failure into its answer.
    template <class Step>
    Answer guarded(Step step) {
        try {
            return step();
        } catch (const StoreError& e) {
            log(MatchmakerLogLevel::error, e.what());
            return refuse(503, "the room store is unavailable; try again");
        } catch (const std::exception& e) {
            log(MatchmakerLogLevel::error, std::string("request failed: ") + e.what());
            return refuse(500, "the service failed; try again");
        }
    }

    template <class Request>
    static std::optional<Answer> read(const std::string& text, Request& r) {
        const Json body = Json::parse(text, nullptr, false);
        if (body.is_discarded()) return refuse(400, "malformed JSON");
        if (std::string why = matchmaking::read(body, r); !why.empty()) return refuse(400, why);
        return std::nullopt;
    }

    template <class Request>
    void route(Answer (Impl::*act)(const Request&, const std::string&)) {
        routes[Request::path] = [this, act](const std::string& text, const std::string& from, Done done) {
            Request r;
            if (auto bad = read(text, r)) return done(*bad);
            done(guarded([&] { return (this->*act)(r, from); }));
        };
    }
    template <class Request>
    void route(void (Impl::*act)(const Request&, const std::string&, Done)) {
        routes[Request::path] = [this, act](const std::string& text, const std::string& from, Done done) {
            Request r;
            if (auto bad = read(text, r)) return done(*bad);
            try {
                (this->*act)(r, from, done);
            } catch (const std::exception&) {
                done(guarded([] () -> Answer { throw; }));
            }
        };
    }

    // CORS: the headers an allowed origin's page gets; none for a request with no origin.
    std::vector<std::pair<std::string, std::string>> cors(const std::string& origin) const {
        if (origin.empty()) return {};
        return {{"Access-Control-Allow-Origin", origin}, {"Vary", "Origin"}};
    }
    bool origin_allowed(const std::string& origin) const {
        return origin.empty() || std::find(options.allowed_origins.begin(), options.allowed_origins.end(), origin) !=
                                     options.allowed_origins.end();
    }

    // I/O thread: what can be answered at once is; the rest goes to a worker, as the store
    // may be slow (Redis) and a password check costs some milliseconds.
    void on_request(HttpRequest&& req, HttpRespond respond) {
        auto reply = [&](const Answer& a, std::vector<std::pair<std::string, std::string>> headers = {}) {
            respond(HttpResponse{a.status, text_of(a.body), std::move(headers), false});
        };
        // A page from another origin is answered only when that origin is allowed; a
        // request with no Origin header (the game, any tool) is not a browser page's.
        if (!origin_allowed(req.origin)) return reply(refuse(403, reason_for(403)));
        if (req.method == "OPTIONS" && !req.origin.empty()) {
            if (req.preflight_method != "POST") return reply(refuse(405, reason_for(405)), {{"Allow", "POST"}});
            auto headers = cors(req.origin);
            headers.emplace_back("Access-Control-Allow-Methods", "POST");
            headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
            headers.emplace_back("Access-Control-Max-Age", "600");
            return respond(HttpResponse{204, "", std::move(headers), false});
        }
        if (req.method != "POST") return reply(refuse(405, reason_for(405)), {{"Allow", "POST"}});
        auto it = routes.find(req.target);
        auto headers = cors(req.origin);
        if (it == routes.end()) return reply(refuse(404, reason_for(404)), headers);
        if (!req.first_on_connection && !limiter->allow(req.remote)) {
            headers.emplace_back("Retry-After", "1");
            return reply(refuse(429, reason_for(429)), headers);
        }
        if (queued >= kMostQueued) {
            headers.emplace_back("Retry-After", "1");
            return reply(refuse(503, "the service is busy; try again"), headers);
        }
        ++queued;
        boost::asio::post(*workers, [this, &route = it->second, req = std::move(req), respond = std::move(respond),
                                     headers = std::move(headers)] {
            --queued;
            route(req.body, req.remote, [respond, headers](Answer a) {
                respond(HttpResponse{a.status, text_of(a.body), headers, false});
            });
        });
    }
};

// ------------------------------------------------------------------ relays and tickets

std::vector<RelayRecord> MatchmakerService::Impl::live_relays() {
    const int64_t now = unix_ms();
    {
        std::lock_guard lock(relays_mutex);
        if (now - relays_read_ms < kRelayCacheMs) return relays;
    }
    std::vector<RelayRecord> all = takes_relays ? store->relays() : std::vector<RelayRecord>{};
    // A relay sends a heartbeat every 5 s; one silent for the timeout is gone, and its rooms.
    const auto gone_ms = int64_t(options.relay_timeout_seconds * 1000);
    std::erase_if(all, [&](const RelayRecord& r) { return now - r.seen_ms > gone_ms; });
    std::lock_guard lock(relays_mutex);
    relays = std::move(all);
    relays_read_ms = now;
    return relays;
}

namespace {
bool among(const std::vector<RelayRecord>& live, const std::string& id) {
    return id.empty() || std::any_of(live.begin(), live.end(), [&](const RelayRecord& r) { return r.id == id; });
}
}  // namespace

// Fewest rooms first (what its last heartbeat said, and what this process gave it since),
// then fewest peers; a tie goes to a random one, so two processes spread their rooms.
std::optional<RelayRecord> MatchmakerService::Impl::least_loaded_relay() {
    const auto live = live_relays();
    if (live.empty()) return std::nullopt;
    std::lock_guard lock(relays_mutex);
    auto load = [&](const RelayRecord& r) {
        auto& g = given[r.id];
        if (g.first != r.time) g = {r.time, 0};
        return std::pair{r.rooms + g.second, r.peers};
    };
    std::vector<const RelayRecord*> best;
    for (const RelayRecord& r : live) {
        if (!best.empty() && load(r) > load(*best.front())) continue;
        if (!best.empty() && load(r) < load(*best.front())) best.clear();
        best.push_back(&r);
    }
    const RelayRecord picked = *best[random_below(best.size() + 1) - 1];
    ++given[picked.id].second;
    return picked;
}

std::string MatchmakerService::Impl::sign(uint64_t network_id, char role, uint16_t node) const {
    RelayTicket t;
    t.network_id = network_id;
    t.role = role;
    t.node_id = node;
    t.expires_unix = unix_seconds() + relay::kTicketMaxLifetimeSeconds;
    t.nonce = random_below(UINT64_MAX);
    return sign_ticket(t, secret);
}

// Who the node is in the room and how to reach the host: its address only when the probe
// reached it, the relay with a ticket for this node when the room has one, and the host's
// private address for a joiner that came from the host's own public address.
Json MatchmakerService::Impl::place_answer(const Room& room, const Member& who, const std::string& token,
                                           const std::string& from) const {
    MatchInfo info;
    info.networkId = room.network_id;
    info.nodeId = who.node_id;
    info.accessToken = token;
    info.direct = room.direct;
    if (room.direct) {
        info.address = room.host_address;
        info.port = room.host_port;
    }
    if (!room.relay_id.empty()) {
        info.relayUdp = room.relay_udp;
        info.relayWs = room.relay_ws;
        const bool host = who.node_id == room.creator.node_id;
        info.ticket = sign(room.network_id, host ? relay::kHostRole : relay::kPlayerRole, who.node_id);
    }
    if (who.node_id != room.creator.node_id && same_address(from, room.host_source))
        info.hostPrivateAddress = room.private_address;
    return matchmaking::write(info);
}

// ------------------------------------------------------------------ requests

void MatchmakerService::Impl::create(const CreateMatchRequest& r, const std::string& from, Done done) {
    Room room;
    room.name = matchmaking::visible_text(r.name);
    if (room.name.empty())
        return done(refuse(400, "\"name\" shows nothing once invisible characters and markup are taken out"));
    room.host_name = display_name::clean(r.hostName, kMaxHostNameChars);
    room.owner = address_group(from);
    if (!r.serverMac.empty()) {
        // A room server of our own fleet: several run on one machine, so its rooms are not
        // held to one address's allowance. Anyone else's create is.
        if (options.server_secret.empty()) return done(refuse(403, "this service takes no room servers"));
        if (!verify_text(options.server_secret, matchmaking::server_signed_text(r), r.serverMac)) {
            log(MatchmakerLogLevel::warning, "a room server's create from " + from + " has a wrong mac");
            return done(refuse(403, "the room server's mac is wrong"));
        }
        if (std::llabs(r.serverTime - unix_seconds()) > kRelayClockSkewSeconds)
            return done(refuse(403, "the room server's time is more than 30 s off"));
        room.fleet = true;
        room.owner = "fleet";  // not an address: the machine's own players keep their allowance
    } else if (!creates->allow(room.owner)) {
        return done(refuse(429, "too many rooms created from this address; wait a minute"));
    }
    room.max_size = int(r.size);
    room.host_plays = r.hostPlays;
    room.reported_size = room.current_size = room.fewest_players();
    room.advertise = r.advertise;
    room.password_digest = password_digest(r.password);
    room.host_source = from;
    room.host_address = from;
    room.host_port = r.port;
    room.private_address = r.privateClientAddress;
    room.rating = r.rating;
    room.domain = r.domain;
    room.place = uint32_t(random_below(uint64_t(1) << 32));

    // A stated public address is believed only if the probe reaches it; else the address the
    // request came from is probed. Either way the probe waits on the I/O thread, holding nothing.
    std::string stated_host;
    uint16_t stated_port = 0;
    if (!r.publicClientAddress.empty()) split_address(r.publicClientAddress, stated_host, stated_port);
    const bool stated = !stated_host.empty() && !(same_address(stated_host, from) && stated_port == r.port);
    const auto wait = std::chrono::milliseconds(int64_t(options.probe_seconds * 1000));
    auto probe_both = [this, stated, stated_host, stated_port, from, port = r.port,
                       wait](std::function<void(bool stated, bool source)> then) {
        boost::asio::post(*io, [this, stated, stated_host, stated_port, from, port, wait, then] {
            prober->probe(from, port, wait, [this, stated, stated_host, stated_port, wait, then](bool source) {
                if (!stated) return then(false, source);
                prober->probe(stated_host, stated_port, wait, [source, then](bool reached) { then(reached, source); });
            });
        });
    };
    if (!options.probe_decides) {
        // The probe's result is only noted: the host is offered at the address the request
        // came from, as it would be if the probe had reached it, and nobody waits for it.
        room.direct = true;
        open_room(std::move(room), from, done);
        probe_both([this, from, port = r.port](bool, bool source) {
            if (!source) log(MatchmakerLogLevel::info, fmt::format("the probe did not reach {}:{}", from, port));
        });
        return;
    }
    probe_both([this, room, from, done, stated_host, stated_port](bool reached_stated, bool reached_source) mutable {
        if (reached_stated) {
            room.host_address = stated_host;
            room.host_port = stated_port;
        }
        room.direct = reached_stated || reached_source;
        boost::asio::post(*workers, [this, room = std::move(room), from, done]() mutable {
            open_room(std::move(room), from, done);
        });
    });
}

void MatchmakerService::Impl::open_room(Room room, const std::string& from, Done done) {
    done(guarded([&] {
        if (store->count() >= size_t(options.max_rooms)) {
            store->sweep();
            if (store->count() >= size_t(options.max_rooms)) return refuse(503, "too many open rooms; try again later");
        }
        if (auto relay = least_loaded_relay()) {
            room.relay_id = relay->id;
            room.relay_udp = relay->udp;
            room.relay_ws = relay->ws;
        } else if (!room.direct) {
            return refuse(503, kUnreachable);
        }
        const std::string token = new_access_token();
        room.creator = {uint16_t(random_below(65536)), token_digest(token), room.owner, 0};
        for (int attempt = 1;; ++attempt) {
            room.network_id = random_below(kNetworkIdBound);
            const Added added = store->insert(room, room.fleet ? options.max_rooms : options.rooms_per_address);
            if (added == Added::ok) break;
            if (added == Added::owner_full)
                return refuse(429, "this address has " + std::to_string(options.rooms_per_address) +
                                       " open rooms already; close one first");
            if (attempt == kIdAttempts) return refuse(503, "no free room id; try again");
        }
        log(MatchmakerLogLevel::info,
            fmt::format("room {} opened for {} by {}, host {}:{}{}{}", room.network_id, room.max_size, from,
                        room.host_address, room.host_port, room.direct ? "" : " (relay only)",
                        room.relay_id.empty() ? "" : " on relay " + room.relay_id));
        return granted(place_answer(room, room.creator, token, from));
    }));
}

Answer MatchmakerService::Impl::list(const ListMatchesRequest& r, const std::string&) {
    const uint32_t start = start_place_at(unix_ms(), int64_t(options.list_rotation_seconds * 1000));
    ListQuery query{r.page, r.pageSize, r.nameFilter, r.excludePrivate, r.domain, start, {}};
    const auto live = live_relays();
    query.relay_alive = [&](const std::string& id) { return among(live, id); };
    return granted(matchmaking::write(MatchList{store->list(query)}));
}

Answer MatchmakerService::Impl::join(const JoinMatchRequest& r, const std::string& from) {
    const std::string group = address_group(from);
    const std::string room_key = std::to_string(r.networkId);
    if (!joins->allow(group)) return refuse(429, "too many joins from this address; wait a moment");
    // Wrong guesses are limited before the (costly) check, per address and per room.
    if (!wrong_from->would_allow(group) || !wrong_in->would_allow(room_key))
        return refuse(429, "too many wrong passwords; wait a minute");
    const std::string token = new_access_token();
    Member joiner{0, token_digest(token), group, 0};
    Outcome outcome = Outcome::unknown_room;
    Room joined;
    const int64_t now = unix_ms();
    const auto live = live_relays();
    const bool found = store->update(r.networkId, [&](Room& room) {
        outcome = Outcome::unknown_room;
        if (room.domain != r.domain) return Write::nothing;
        if (!among(live, room.relay_id)) return Write::remove;  // its relay is gone, and the room with it
        outcome = Outcome::wrong_password;
        if (!password_matches(room.password_digest, r.password)) return Write::nothing;
        do joiner.node_id = uint16_t(random_below(65536));
        while (room.has_node(joiner.node_id));
        outcome = join_room(room, joiner, now, int64_t(options.join_hold_seconds * 1000), options.holds_per_address);
        if (outcome != Outcome::ok) return Write::nothing;
        joined = room;
        return Write::keep;
    });
    if (found && outcome == Outcome::wrong_password) {
        wrong_from->allow(group);
        wrong_in->allow(room_key);
    }
    if (!found || outcome != Outcome::ok) return refuse(found ? outcome : Outcome::unknown_room);
    log(MatchmakerLogLevel::info, fmt::format("room {}: node {} joined from {} ({}/{})", joined.network_id,
                                              joiner.node_id, from, joined.current_size, joined.max_size));
    return granted(place_answer(joined, joiner, token, from));
}

Answer MatchmakerService::Impl::drop(const DropConnectionRequest& r, const std::string&) {
    Outcome outcome = Outcome::unknown_room;
    bool closed = false;
    const int64_t now = unix_ms();
    const bool found = store->update(
        r.networkId,
        [&](Room& room) {
            outcome = Outcome::unknown_room;
            if (room.domain != r.domain) return Write::nothing;
            outcome = drop_from_room(room, r.nodeId, r.accessToken, closed, now);
            if (outcome != Outcome::ok) return Write::nothing;
            return closed ? Write::remove : Write::keep;
        },
        Need::essential);
    if (!found || outcome != Outcome::ok) return refuse(found ? outcome : Outcome::unknown_room);
    log(MatchmakerLogLevel::info, closed ? fmt::format("room {} closed by its host", r.networkId)
                                         : fmt::format("room {}: node {} left", r.networkId, r.nodeId));
    return granted();
}

Answer MatchmakerService::Impl::heartbeat(const HeartbeatRequest& r, const std::string&) {
    Outcome outcome = Outcome::unknown_room;
    const int64_t now = unix_ms();
    const auto live = live_relays();
    const bool found = store->update(
        r.networkId,
        [&](Room& room) {
            outcome = Outcome::unknown_room;
            if (!among(live, room.relay_id)) return Write::remove;
            outcome = heartbeat_room(room, r.nodeId, r.accessToken, r.currentSize, r.humans, now);
            return outcome == Outcome::ok ? Write::refresh : Write::nothing;
        },
        Need::essential);
    if (!found || outcome != Outcome::ok) return refuse(found ? outcome : Outcome::unknown_room);
    return granted();
}

Answer MatchmakerService::Impl::ticket(const RelayTicketRequest& r, const std::string&) {
    Outcome outcome = Outcome::unknown_room;
    Room room;
    const auto live = live_relays();
    const bool found = store->update(r.networkId, [&](Room& kept) {
        if (!among(live, kept.relay_id)) return Write::remove;
        outcome = token_matches(kept, r.nodeId, r.accessToken) ? Outcome::ok
                  : kept.has_node(r.nodeId)                     ? Outcome::wrong_token
                                                                : Outcome::unknown_node;
        room = kept;
        return Write::nothing;
    });
    if (!found || outcome != Outcome::ok) return refuse(found ? outcome : Outcome::unknown_room);
    if (room.relay_id.empty()) return refuse(404, "this room has no relay");
    const char role = r.nodeId == room.creator.node_id ? relay::kHostRole : relay::kPlayerRole;
    return granted(matchmaking::write(RelayTicketInfo{sign(room.network_id, role, r.nodeId), room.relay_udp,
                                                      room.relay_ws}));
}

Answer MatchmakerService::Impl::relay_heartbeat(const RelayHeartbeatRequest& r, const std::string& from) {
    if (!takes_relays) return refuse(404, "this service takes no relays");
    if (!verify_text(secret, matchmaking::relay_signed_text(r), r.mac)) {
        log(MatchmakerLogLevel::warning, "a relay heartbeat from " + from + " has a wrong mac");
        return refuse(403, "the heartbeat's mac is wrong");
    }
    if (std::llabs(r.time - unix_seconds()) > kRelayClockSkewSeconds)
        return refuse(403, "the heartbeat's time is more than 30 s off");
    if (r.udp.empty() || !relay_url_ok(r.ws))
        return refuse(400, "\"udp\" must be HOST:PORT and \"ws\" ws://HOST:PORT, wss://HOST:PORT or empty");
    RelayRecord relay{r.relayId, r.udp, r.ws, r.rooms, r.peers, r.bytesPerSecond, r.time, unix_ms()};
    if (!store->relay_heartbeat(relay)) return refuse(409, "a later heartbeat of this relay was taken already");
    {
        std::lock_guard lock(relays_mutex);
        relays_read_ms = -kRelayCacheMs;  // read again: it may be new
    }
    return granted();
}

// ------------------------------------------------------------------ start and stop

MatchmakerService::MatchmakerService(MatchmakerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined first.
MatchmakerService::~MatchmakerService() { stop(); }

bool MatchmakerService::running() const { return impl_->server != nullptr; }

uint16_t MatchmakerService::port() const { return impl_->port; }

namespace {

// "" when the options are sound, else what is wrong.
std::string check(const MatchmakerOptions& o) {
    if (!(o.heartbeat_timeout >= 0.05 && o.heartbeat_timeout <= 3600))
        return "the heartbeat timeout must be 0.05 to 3600 seconds";
    if (o.requests_per_second < 0 || o.requests_per_second > 1'000'000)
        return "requests per second must be 0 (no limit) to 1000000";
    if (o.max_rooms < 1 || o.max_rooms > 1'000'000) return "the most open rooms must be 1 to 1000000";
    if (o.connections_per_address < 1 || o.connections_per_address > 1024 || o.connections < 1 ||
        o.connections > 65536)
        return "connections per address must be 1 to 1024, and in all 1 to 65536";
    if (!(o.request_seconds >= 0.1 && o.request_seconds <= 60) || !(o.idle_seconds >= 0.1 && o.idle_seconds <= 600))
        return "a request must be given 0.1 to 60 seconds, and an idle connection 0.1 to 600";
    if (o.rooms_per_address < 1 || o.rooms_per_address > 1'000'000) return "rooms per address must be 1 to 1000000";
    if (o.holds_per_address < 1 || o.holds_per_address > 64) return "holds per address must be 1 to 64";
    for (double rate : {o.creates_per_minute, o.joins_per_minute, o.wrong_passwords_per_minute})
        if (!(rate >= 0 && rate <= 60'000)) return "a rate per minute must be 0 (no limit) to 60000";
    if (!(o.probe_seconds >= 0.05 && o.probe_seconds <= 1)) return "the probe's wait must be 0.05 to 1 second";
    if (!(o.list_rotation_seconds >= 0.01 && o.list_rotation_seconds <= 3600))
        return "the list's order must move on every 0.01 to 3600 seconds";
    if (!(o.relay_timeout_seconds >= 0.1 && o.relay_timeout_seconds <= 60))
        return "a relay's heartbeat timeout must be 0.1 to 60 seconds";
    if (!(o.join_hold_seconds >= 0.1 && o.join_hold_seconds <= 15))
        return "a join may hold its place 0.1 to 15 seconds";
    if (!o.relay_secret.empty() && o.relay_secret.size() < relay::kSecretMinBytes)
        return "the relay secret must be at least " + std::to_string(relay::kSecretMinBytes) + " bytes";
    if (!o.server_secret.empty() && o.server_secret.size() < relay::kSecretMinBytes)
        return "the room servers' secret must be at least " + std::to_string(relay::kSecretMinBytes) + " bytes";
    return "";
}

}  // namespace

bool MatchmakerService::start(std::string& error) {
    Impl& s = *impl_;
    const MatchmakerOptions& o = s.options;
    if (s.server) {
        error = "the matchmaking service is already running";
        return false;
    }
    if (error = check(o); !error.empty()) return false;
    const auto timeout =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.heartbeat_timeout));
    s.store = open_store(o.store, timeout, error);
    if (!s.store) return false;
    s.takes_relays = !o.relay_secret.empty();
    s.secret = s.takes_relays ? o.relay_secret : new_access_token() + new_access_token();
    s.limiter = std::make_unique<RateLimiter>(o.requests_per_second);
    s.creates = std::make_unique<RateLimiter>(o.creates_per_minute / 60, 3);
    s.joins = std::make_unique<RateLimiter>(o.joins_per_minute / 60, 5);
    s.wrong_from = std::make_unique<RateLimiter>(o.wrong_passwords_per_minute / 60, 5);
    // A room takes more wrong guesses than one address may make, so one guesser alone cannot
    // keep its players out; many together can only while they keep at it.
    s.wrong_in = std::make_unique<RateLimiter>(4 * o.wrong_passwords_per_minute / 60, 20);
    s.relays_read_ms = -kRelayCacheMs;
    s.route(&Impl::create);
    s.route(&Impl::list);
    s.route(&Impl::join);
    s.route(&Impl::drop);
    s.route(&Impl::heartbeat);
    s.route(&Impl::ticket);
    s.route(&Impl::relay_heartbeat);

    s.io = std::make_unique<boost::asio::io_context>(1);
    HttpServerOptions h;
    h.host = o.host;
    h.port = o.port;
    h.limits.body_bytes = kMaxBodyBytes;
    h.limits.connections_per_address = o.connections_per_address;
    h.limits.connections = o.connections;
    auto ms = [](double seconds) { return std::chrono::milliseconds(int64_t(seconds * 1000)); };
    h.limits.request_time = h.limits.write_time = ms(o.request_seconds);
    h.limits.idle_time = ms(o.idle_seconds);
    h.tls_cert_file = o.tls_cert_file;
    h.tls_key_file = o.tls_key_file;
    // Opening a connection costs a request's worth of the address's allowance (its first
    // request is then free), so a client that closes and reopens idle connections runs out
    // as fast as one that floods requests.
    h.admit = [&s](const std::string& address) { return s.limiter->allow(address); };
    h.handle = [&s](HttpRequest&& req, HttpRespond respond) { s.on_request(std::move(req), std::move(respond)); };
    h.refusal = [](int status) {
        return HttpResponse{status, text_of(refuse(status, reason_for(status)).body), {}, true};
    };
    s.server = std::make_unique<HttpServer>(*s.io, std::move(h));
    if (!s.server->start(error)) {
        s.server.reset();
        s.io.reset();
        s.store.reset();
        s.routes.clear();
        return false;
    }
    s.prober = std::make_unique<Prober>(*s.io);
    s.port = s.server->port();
    s.workers = std::make_unique<boost::asio::thread_pool>(kWorkers);
    s.io_thread = std::thread([&s] { s.io->run(); });
    s.log(MatchmakerLogLevel::info,
          fmt::format("listening on {}:{}{}, rooms in {}{}", o.host, s.port.load(), o.tls_cert_file.empty() ? "" : " (TLS)",
                      s.store->describe(), s.takes_relays ? ", taking relays" : ""));
    return true;
}

void MatchmakerService::stop() {
    Impl& s = *impl_;
    if (!s.server) return;
    // The I/O thread first, so no new work reaches the workers; then the workers (answers
    // they post to the stopped I/O context are never run); then the connections.
    s.io->stop();
    if (s.io_thread.joinable()) s.io_thread.join();
    s.workers->join();
    s.prober.reset();
    s.server.reset();
    s.io.reset();
    s.workers.reset();
    s.store.reset();
    s.limiter.reset();
    s.routes.clear();
    s.given.clear();
    s.relays.clear();
    s.port = 0;
    s.log(MatchmakerLogLevel::info, "stopped");
}
