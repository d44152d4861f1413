/*
 * Answers matchmaking requests over HTTP, each a POST with a JSON body. start() checks the
 * options, opens the room store, binds the port and runs the server on its own thread. A request
 * passes the rate limiter, then route() reads its body under a size limit, and answer() parses it
 * into a typed request and calls the matching handler. Handlers that change an existing room do so
 * in a callback given to the store, whose return value says what to write. stop() joins the
 * server's thread before releasing the store and limiter that requests use.
 */
#include "matchmaker_service.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/matchmaking/matchmaking_messages.h"
#include "rate_limiter.h"
#include "room_store.h"
#include "secrets.h"

using namespace mm;
using Json = nlohmann::json;
using matchmaking::kNetworkIdBound;
using matchmaking::split_address;

namespace {

// Applied both by the HTTP layer and by the count in route(); the text for status 413 names the
// same 8 KiB.
constexpr size_t kMaxBodyBytes = 8 * 1024;
constexpr int kIdAttempts = 8;  // ids are random over 2^53: a second try is already rare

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

// With no default label a compiler can warn about an Outcome that has no case here. Outcome::ok is
// not a refusal, so reaching this function with it gives a 500.
Answer refuse(Outcome o) {
    switch (o) {
    case Outcome::unknown_room: return refuse(404, "no such room");
    case Outcome::unknown_node: return refuse(404, "no such node in this room");
    case Outcome::wrong_token: return refuse(403, "wrong access token");
    case Outcome::wrong_password: return refuse(403, "wrong password");
    case Outcome::full: return refuse(409, "the room is full");
    case Outcome::bad_size: return refuse(400, "\"current_size\" must be from 1 to the room's size");
    case Outcome::ok: break;
    }
    return refuse(500, "unexpected outcome");
}

// The reason given for a refusal that the HTTP layer made before any handler ran.
std::string reason_for(int status) {
    switch (status) {
    case 400: return "bad request";
    case 404: return "no such request";
    case 405: return "requests are sent with POST";
    case 413: return "the body is over 8 KiB";
    case 429: return "too many requests; slow down";
    default: return "refused";
    }
}

// By default dump() throws on a string that is not valid UTF-8; the replace handler writes a
// substitute character instead, so an answer can still be sent.
std::string text_of(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The token goes out here in the clear, while the member record keeps its digest, so the caller
// has to hold on to it for later requests.
Json place_answer(const Room& room, const Member& who, const std::string& token) {
    return matchmaking::write(MatchInfo{room.network_id, who.node_id, token, room.host_address, room.host_port});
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
    // Requests use the store and limiter from the server's threads, so both must outlive the
    // server.
    std::unique_ptr<RoomStore> store;
    std::unique_ptr<RateLimiter> limiter;
    // Also serves as the running flag: it is set from a successful start() until stop().
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    // Atomic because port() may be called from one thread while another starts or stops the
    // service; 0 means not listening.
    std::atomic<uint16_t> port{0};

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

    Answer create(const CreateMatchRequest& r, const std::string& from);
    Answer list(const ListMatchesRequest& r, const std::string& from);
    Answer join(const JoinMatchRequest& r, const std::string& from);
    Answer drop(const DropConnectionRequest& r, const std::string& from);
    Answer heartbeat(const HeartbeatRequest& r, const std::string& from);

    // One request: read and check the body, then act; a refusal changes nothing. The body is
    // read here rather than by the HTTP layer so that one sent in chunks, with no length up
    // front, is held to the same 8 KiB.
    template <class Request>
    void route(Answer (Impl::*act)(const Request&, const std::string&)) {
        // The path comes from the request type, which is deduced from the handler, so a handler
        // cannot be registered under another request's path.
        const char* path = Request::path;
        server->Post(
            path, [this, act](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                std::string body;
                bool too_long = false;
                const bool whole = read([&](const char* data, size_t n) {
                    // Tested before appending, so the body never grows past 8192 bytes: with 8000
                    // held, a piece of 200 is refused. Returning false makes read() stop and
                    // report failure.
                    too_long = body.size() + n > kMaxBodyBytes;
                    if (!too_long) body.append(data, n);
                    return !too_long;
                });
                // The HTTP layer stops a body over the limit before handing any of it over.
                too_long = too_long || (!whole && (req.get_header_value("Transfer-Encoding") == "chunked" ||
                                                   std::strtoull(req.get_header_value("Content-Length").c_str(),
                                                                 nullptr, 10) > kMaxBodyBytes));
                // A body that is too long also leaves whole false, so it must be tested first or
                // it would be answered as cut short.
                const Answer a = too_long ? refuse(413, reason_for(413))
                                 : !whole ? refuse(400, "the body was cut short")
                                          : answer(req, body, act);
                res.status = a.status;
                res.set_content(text_of(a.body), "application/json");
            });
    }

    template <class Request>
    Answer answer(const httplib::Request& req, const std::string& text,
                  Answer (Impl::*act)(const Request&, const std::string&)) {
        // The false turns off parse exceptions; malformed text gives a discarded value instead.
        const Json body = Json::parse(text, nullptr, false);
        if (body.is_discarded()) return refuse(400, "malformed JSON");
        Request r;
        // An empty reason means the fields were accepted. Nothing has touched the store before
        // this point.
        if (std::string why = matchmaking::read(body, r); !why.empty()) return refuse(400, why);
        try {
            return (this->*act)(r, req.remote_addr);
        } catch (const StoreError& e) {
            // The details go to the log, while the caller gets a fixed text and a 503 that invites
            // another try.
            log(MatchmakerLogLevel::error, e.what());
            return refuse(503, "the room store is unavailable; try again");
        } catch (const std::exception& e) {
            log(MatchmakerLogLevel::error, std::string("request failed: ") + e.what());
            return refuse(500, "the service failed; try again");
        }
    }
};

Answer MatchmakerService::Impl::create(const CreateMatchRequest& r, const std::string& from) {
    // Sweeping waits until the limit is reached, so an ordinary create pays for a count alone. The
    // second count decides, after the sweep has had its chance to make room.
    if (store->count() >= size_t(options.max_rooms)) {
        store->sweep();
        if (store->count() >= size_t(options.max_rooms)) return refuse(503, "too many open rooms; try again later");
    }
    Room room;
    room.name = r.name;
    room.max_size = int(r.size);
    room.advertise = r.advertise;
    room.password_digest = password_digest(r.password);
    // The defaults are the address the request came from and the port it names; a public address,
    // when given, replaces both.
    room.host_address = from;
    room.host_port = r.port;
    if (!r.publicClientAddress.empty()) split_address(r.publicClientAddress, room.host_address, room.host_port);
    room.private_address = r.privateClientAddress;
    room.rating = r.rating;
    room.domain = r.domain;
    const std::string token = new_access_token();
    // The creator is the first member, so its node id needs no check against others, unlike in
    // join().
    room.creator = {uint16_t(random_below(65536)), token_digest(token)};
    // insert() returning false means the id was not accepted, so another is drawn while the rest
    // of the room stays the same. The eighth failure ends in a 503.
    for (int attempt = 1;; ++attempt) {
        room.network_id = random_below(kNetworkIdBound);
        if (store->insert(room)) break;
        if (attempt == kIdAttempts) return refuse(503, "no free room id; try again");
    }
    log(MatchmakerLogLevel::info, fmt::format("room {} \"{}\" opened for {} by {}, host {}:{}", room.network_id,
                                              room.name, room.max_size, from, room.host_address, room.host_port));
    return granted(place_answer(room, room.creator, token));
}

Answer MatchmakerService::Impl::list(const ListMatchesRequest& r, const std::string&) {
    // Paging and filters are passed to the store, which returns just the rooms to show.
    const ListQuery query{r.page, r.pageSize, r.nameFilter, r.excludePrivate, r.domain};
    return granted(matchmaking::write(MatchList{store->list(query)}));
}

// The checks and the change happen inside one update() callback, so they work on the same room.
// The token is made beforehand and reaches the caller only if the join succeeds.
Answer MatchmakerService::Impl::join(const JoinMatchRequest& r, const std::string& from) {
    const std::string token = new_access_token();
    Member joiner{0, token_digest(token)};
    Outcome outcome = Outcome::unknown_room;
    Room joined;
    const bool found = store->update(r.networkId, [&](Room& room) {
        // Set again on entry, so if the callback were run more than once an earlier result would
        // not carry over.
        outcome = Outcome::unknown_room;
        // A room in another domain is answered like one that does not exist.
        if (room.domain != r.domain) return Write::nothing;
        outcome = Outcome::wrong_password;
        // Comes before the size check in join_room(), so a wrong password for a full room gives
        // 403, not 409.
        if (!password_matches(room.password_digest, r.password)) return Write::nothing;
        // Draws again while the id belongs to a member of this room; node ids need to differ only
        // within a room.
        do joiner.node_id = uint16_t(random_below(65536));
        while (room.has_node(joiner.node_id));
        outcome = join_room(room, joiner);
        if (outcome != Outcome::ok) return Write::nothing;
        // Copied after join_room() so that the log and the answer, both made outside the callback,
        // show the room with the new member counted.
        joined = room;
        return Write::keep;
    });
    // When no room was found, the outcome is fixed as unknown_room whatever the variable holds.
    if (!found || outcome != Outcome::ok) return refuse(found ? outcome : Outcome::unknown_room);
    log(MatchmakerLogLevel::info, fmt::format("room {}: node {} joined from {} ({}/{})", joined.network_id,
                                              joiner.node_id, from, joined.current_size, joined.max_size));
    return granted(place_answer(joined, joiner, token));
}

Answer MatchmakerService::Impl::drop(const DropConnectionRequest& r, const std::string&) {
    Outcome outcome = Outcome::unknown_room;
    bool closed = false;
    const bool found = store->update(r.networkId, [&](Room& room) {
        outcome = Outcome::unknown_room;
        if (room.domain != r.domain) return Write::nothing;
        // Checks the token and tells through closed whether the whole room ends; that picks
        // between removing the record and keeping it without this node.
        outcome = drop_from_room(room, r.nodeId, r.accessToken, closed);
        if (outcome != Outcome::ok) return Write::nothing;
        return closed ? Write::remove : Write::keep;
    });
    if (!found || outcome != Outcome::ok) return refuse(found ? outcome : Outcome::unknown_room);
    log(MatchmakerLogLevel::info, closed ? fmt::format("room {} closed by its host", r.networkId)
                                         : fmt::format("room {}: node {} left", r.networkId, r.nodeId));
    return granted();
}

Answer MatchmakerService::Impl::heartbeat(const HeartbeatRequest& r, const std::string&) {
    Outcome outcome = Outcome::unknown_room;
    const bool found = store->update(r.networkId, [&](Room& room) {
        outcome = heartbeat_room(room, r.nodeId, r.accessToken, r.currentSize);
        // A refused heartbeat asks for no write, so a wrong token does not extend the room's life.
        return outcome == Outcome::ok ? Write::refresh : Write::nothing;
    });
    if (!found || outcome != Outcome::ok) return refuse(found ? outcome : Outcome::unknown_room);
    return granted();
}

// Takes the options unchecked; start() validates them and reports what is wrong.
MatchmakerService::MatchmakerService(MatchmakerOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined first.
MatchmakerService::~MatchmakerService() { stop(); }

bool MatchmakerService::running() const { return impl_->server != nullptr; }

uint16_t MatchmakerService::port() const { return impl_->port; }

// Returns false with a reason in error. A failed start leaves server null, so it can be called
// again; only a second call while running is turned away.
bool MatchmakerService::start(std::string& error) {
    Impl& s = *impl_;
    const MatchmakerOptions& o = s.options;
    if (s.server) {
        error = "the matchmaking service is already running";
        return false;
    }
    // Written as a negated range so that NaN is refused too: comparisons with NaN are false, and a
    // test for "below or above" would let it through.
    if (!(o.heartbeat_timeout >= 0.05 && o.heartbeat_timeout <= 3600)) {
        error = "the heartbeat timeout must be 0.05 to 3600 seconds";
        return false;
    }
    // The command line has the same ranges, but a service can also be built directly from options.
    if (o.requests_per_second < 0 || o.requests_per_second > 1'000'000) {
        error = "requests per second must be 0 (no limit) to 1000000";
        return false;
    }
    if (o.max_rooms < 1 || o.max_rooms > 1'000'000) {
        error = "the most open rooms must be 1 to 1000000";
        return false;
    }
    const auto timeout =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.heartbeat_timeout));
    s.store = open_store(o.store, timeout, error);
    if (!s.store) return false;
    s.limiter = std::make_unique<RateLimiter>(o.requests_per_second);
    s.server = std::make_unique<httplib::Server>();
    httplib::Server& srv = *s.server;

    // The HTTP layer would share the port with another listener (SO_REUSEPORT), splitting
    // requests between two services that know different rooms. Only a port left in TIME_WAIT
    // may be taken again.
    srv.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    srv.set_payload_max_length(kMaxBodyBytes);
    // Limits how long a stalled client can occupy a server thread, in seconds; the keep-alive
    // limit does the same for an idle connection.
    srv.set_read_timeout(5, 0);
    srv.set_write_timeout(5, 0);
    srv.set_keep_alive_timeout(5);
    // Runs before routing and before the body is read, so a refused request costs little.
    // Unhandled passes the request on. The captured Impl outlives the server, because stop() joins
    // first.
    srv.set_pre_routing_handler([&s](const httplib::Request& req, httplib::Response& res) {
        if (s.limiter->allow(req.remote_addr)) return httplib::Server::HandlerResponse::Unhandled;
        res.status = 429;
        res.set_header("Retry-After", "1");
        res.set_content(text_of(refuse(429, reason_for(429)).body), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Refusals the HTTP layer makes itself (unknown path, body too long) get the same JSON.
    srv.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        // This also runs for error answers made by the handlers. Their body must stay, or a 404
        // saying "no such room" would turn into "no such request".
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        res.set_content(text_of(refuse(res.status, reason_for(res.status)).body), "application/json");
        return httplib::Server::HandlerResponse::Handled;
    }));
    s.route(&Impl::create);
    s.route(&Impl::list);
    s.route(&Impl::join);
    s.route(&Impl::drop);
    s.route(&Impl::heartbeat);

    int port = o.port;
    // Binding happens on the calling thread, so a failure can be returned and the port picked for
    // 0 is known before start() ends.
    if (o.port == 0) port = srv.bind_to_any_port(o.host);
    else if (!srv.bind_to_port(o.host, o.port)) port = -1;
    if (port <= 0) {
        error = fmt::format("cannot listen on {}:{}", o.host, o.port);
        // Clearing server makes running() false again and lets a later start() try afresh.
        s.server.reset();
        s.store.reset();
        return false;
    }
    s.port = uint16_t(port);
    // The routes and handlers above are set before this thread exists, as the server reads them
    // while serving.
    s.thread = std::thread([&srv] { srv.listen_after_bind(); });
    // Waits for the accept loop to be running, for at most 500 × 10 ms = 5 s.
    for (int i = 0; i < 500 && !srv.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    s.log(MatchmakerLogLevel::info, fmt::format("listening on {}:{}, rooms in {}", o.host, port, s.store->describe()));
    return true;
}

void MatchmakerService::stop() {
    Impl& s = *impl_;
    // Makes a repeated call harmless, such as the destructor's after an explicit stop.
    if (!s.server) return;
    s.server->stop();
    // No request is being handled once the join returns, so the store and limiter can go.
    if (s.thread.joinable()) s.thread.join();
    s.server.reset();
    s.store.reset();
    s.limiter.reset();
    s.port = 0;
    s.log(MatchmakerLogLevel::info, "stopped");
}
