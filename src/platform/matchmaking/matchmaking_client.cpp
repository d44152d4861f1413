/*
 * Builds the matchmaking requests and reads their answers, leaving the carrying to a separate
 * transport. Each request method wraps the caller's callback in a function that takes an Answer
 * and hands it to send() with the JSON body. read_answer() makes that Answer from the HTTP status
 * and body, and poll() later runs the queued deliveries on the thread that calls it. The mutex
 * guards the queue and the pending count, which are shared with the transport.
 */
#include "platform/matchmaking/matchmaking_client.h"

#include <algorithm>
#include <charconv>

#include "platform/engine/log.h"
#include "platform/matchmaking/matchmaking_internal.h"

using matchmaking::kNotUnderstood;
using nlohmann::json;

bool parse_service_url(const std::string& url, ServiceAddress& out, std::string& why) {
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) {
        why = "the matchmaking address must start with http://";
        return false;
    }
    std::string rest = url.substr(scheme.size());
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find('/') != std::string::npos) {
        why = "the matchmaking address takes no path, only http://HOST:PORT";
        return false;
    }
    std::string host = rest;
    uint16_t port = 80;
    if (auto colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        std::string p = rest.substr(colon + 1);
        unsigned v = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
        if (p.empty() || ec != std::errc() || end != p.data() + p.size() || v < 1 || v > 65535) {
            why = "the matchmaking port must be a number from 1 to 65535";
            return false;
        }
        port = uint16_t(v);
    }
    if (host.empty()) {
        why = "the matchmaking address names no host";
        return false;
    }
    // Written only once everything has passed: a refused address leaves `out` as it was and fills
    // `why` instead.
    out = {host, port};
    return true;
}

void MatchmakingClient::poll() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking the whole queue lets the callbacks run without the lock. A callback may send
        // another request, which locks this same mutex, and what comes back meanwhile waits for
        // the next poll.
        ready.swap(done_);
    }
    for (auto& deliver : ready) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Lowered before the callback runs, so a callback that asks pending() no longer counts
            // itself. Each queued entry must have raised the count once, or this unsigned number
            // would wrap around.
            --pending_;
        }
        deliver();
    }
}

size_t MatchmakingClient::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

MatchmakingClient::Answer MatchmakingClient::read_answer(int status, const std::string& body) {
    Answer a;
    // With exceptions off, a broken body gives a discarded value. That is no object, so a 2xx
    // answer ends as not understood and any other status keeps its HTTP text.
    json j = json::parse(body, nullptr, false);
    // The reason an answer gives for a refusal, or `otherwise` when it gives none as text.
    auto reason_or = [&j](std::string otherwise) {
        auto it = j.find(matchmaking::kErrorKey);  // end() unless an object holds it
        return it != j.end() && it->is_string() ? it->get<std::string>() : otherwise;
    };
    if (status < 200 || status >= 300) {
        a.error = reason_or("the matchmaking service refused the request (HTTP " + std::to_string(status) + ")");
        return a;
    }
    if (!j.is_object()) {
        a.error = kNotUnderstood;
        return a;
    }
    auto granted = j.find(matchmaking::kSuccessKey);
    // An answer without the key counts as granted, but one that holds anything except a true
    // boolean there, even the text "true", is a refusal.
    a.success = granted == j.end() || (granted->is_boolean() && granted->get<bool>());
    if (!a.success) a.error = reason_or(kNotUnderstood);
    // Moved last, because reason_or reads `j` by reference.
    a.body = std::move(j);
    return a;
}

// ------------------------------------------------------------------ requests

// A created or joined room's place, read from the answer: an answer that does not read back
// is not understood, whatever it says of itself.
std::function<void(const MatchmakingClient::Answer&)> MatchmakingClient::deliver_place(MatchCallback done) {
    return [done = std::move(done)](const Answer& a) {
        MatchInfo info;
        if (!a.success) return done(false, a.error, info);
        // Text returned by either check means failure. The caller then gets a fresh MatchInfo, so
        // half-read fields never reach it.
        if (!matchmaking::read(a.body, info).empty() || !matchmaking::reachable(info).empty())
            return done(false, kNotUnderstood, MatchInfo{});
        done(true, "", info);
    };
}

void MatchmakingClient::create_match(const CreateMatchRequest& r, MatchCallback done) {
    send(r.path, matchmaking::write(r), deliver_place(std::move(done)));
}

void MatchmakingClient::join_match(const JoinMatchRequest& r, MatchCallback done) {
    send(r.path, matchmaking::write(r), deliver_place(std::move(done)));
}

void MatchmakingClient::list_matches(const ListMatchesRequest& r, ListCallback done) {
    // Never more than a page, whatever the service sends.
    size_t most = r.pageSize > 0 ? size_t(r.pageSize) : 0;
    // `most` is captured by value because the answer comes after this call has returned, when the
    // request may be gone.
    send(r.path, matchmaking::write(r), [done = std::move(done), most](const Answer& a) {
        if (!a.success) return done(false, a.error, nullptr);
        MatchList page;
        if (!matchmaking::read(a.body, page, most).empty()) return done(false, kNotUnderstood, nullptr);
        // The list lives in this function, so the pointer is good only during the callback; a
        // caller that keeps the rooms must copy them.
        done(true, "", &page.matches);
    });
}

void MatchmakingClient::drop_connection(const DropConnectionRequest& r, BasicCallback done) {
    send(r.path, matchmaking::write(r), [done = std::move(done)](const Answer& a) { done(a.success, a.error); });
}

void MatchmakingClient::heartbeat(const HeartbeatRequest& r, BasicCallback done) {
    send(r.path, matchmaking::write(r), [done = std::move(done)](const Answer& a) { done(a.success, a.error); });
}

void MatchmakingClient::relay_ticket(const RelayTicketRequest& r, TicketCallback done) {
    send(r.path, matchmaking::write(r), [done = std::move(done)](const Answer& a) {
        RelayTicketInfo info;
        if (!a.success) return done(false, a.error, info);
        if (!matchmaking::read(a.body, info).empty()) return done(false, kNotUnderstood, RelayTicketInfo{});
        done(true, "", info);
    });
}
