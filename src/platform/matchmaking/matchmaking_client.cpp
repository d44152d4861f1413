#include "platform/matchmaking/matchmaking_client.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>

#include "platform/engine/log.h"

using nlohmann::json;

struct MatchmakingClient::Http {
    httplib::Client client;
    Http(const ServiceAddress& a, double timeout) : client(a.host, a.port) {
        auto usec = [](double s) { return std::chrono::microseconds(int64_t(s * 1e6)); };
        client.set_connection_timeout(usec(timeout));
        client.set_read_timeout(usec(timeout));
        client.set_write_timeout(usec(timeout));
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);  // a request is headers and body in two writes: no waiting on the first one's ack
    }
};

namespace {

constexpr const char* kNotUnderstood = "the matchmaking service's answer was not understood";

// The reason an answer gives for a refusal, or `otherwise` when it gives none as text.
std::string reason_or(const json& j, std::string otherwise) {
    auto it = j.find(matchmaking::kErrorKey);  // end() unless an object holds it
    return it != j.end() && it->is_string() ? it->get<std::string>() : otherwise;
}

}  // namespace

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
    out = {host, port};
    return true;
}

MatchmakingClient::MatchmakingClient(Options options)
    : options_(std::move(options)), http_(std::make_unique<Http>(options_.service, options_.timeout_seconds)) {
    thread_ = std::thread([this] { worker(); });
}

MatchmakingClient::~MatchmakingClient() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    http_->client.stop();  // cuts short a request in flight
    thread_.join();
}

void MatchmakingClient::send(const std::string& path, json body, std::function<void(const Answer&)> deliver) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back({path, body.dump(), std::move(deliver)});
        ++pending_;
    }
    wake_.notify_one();
}

void MatchmakingClient::worker() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Answer a = post(job.path, job.body, true);
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
        done_.push_back([a = std::move(a), deliver = std::move(job.deliver)] { deliver(a); });
    }
}

MatchmakingClient::Answer MatchmakingClient::post(const std::string& path, const std::string& body, bool may_retry) {
    Answer a;
    auto res = http_->client.Post(path.c_str(), body, "application/json");
    if (!res) {
        if (may_retry && res.error() == httplib::Error::Connection && options_.on_unreachable &&
            options_.on_unreachable()) {
            std::string where = options_.service.host + ":" + std::to_string(options_.service.port);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++pending_;  // a note for the game thread's log, delivered like a result
                done_.push_back([where] {
                    log_info("No matchmaking service answered at {}: one runs in this process now", where);
                });
            }
            return post(path, body, false);
        }
        a.error = "the matchmaking service at " + options_.service.host + ":" + std::to_string(options_.service.port) +
                  " did not answer (" + httplib::to_string(res.error()) + ")";
        return a;
    }
    json j = json::parse(res->body, nullptr, false);
    if (res->status < 200 || res->status >= 300) {
        a.error =
            reason_or(j, "the matchmaking service refused the request (HTTP " + std::to_string(res->status) + ")");
        return a;
    }
    if (!j.is_object()) {
        a.error = kNotUnderstood;
        return a;
    }
    auto granted = j.find(matchmaking::kSuccessKey);
    a.success = granted == j.end() || (granted->is_boolean() && granted->get<bool>());
    if (!a.success) a.error = reason_or(j, kNotUnderstood);
    a.body = std::move(j);
    return a;
}

void MatchmakingClient::poll() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ready.swap(done_);
    }
    for (auto& deliver : ready) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --pending_;
        }
        deliver();
    }
}

size_t MatchmakingClient::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_;
}

// ------------------------------------------------------------------ requests

// A created or joined room's place, read from the answer: an answer that does not read back
// is not understood, whatever it says of itself.
std::function<void(const MatchmakingClient::Answer&)> MatchmakingClient::deliver_place(MatchCallback done) {
    return [done = std::move(done)](const Answer& a) {
        MatchInfo info;
        if (!a.success) return done(false, a.error, info);
        if (!matchmaking::read(a.body, info).empty()) return done(false, kNotUnderstood, MatchInfo{});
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
    send(r.path, matchmaking::write(r), [done = std::move(done), most](const Answer& a) {
        if (!a.success) return done(false, a.error, nullptr);
        MatchList page;
        if (!matchmaking::read(a.body, page, most).empty()) return done(false, kNotUnderstood, nullptr);
        done(true, "", &page.matches);
    });
}

void MatchmakingClient::drop_connection(const DropConnectionRequest& r, BasicCallback done) {
    send(r.path, matchmaking::write(r), [done = std::move(done)](const Answer& a) { done(a.success, a.error); });
}

bool MatchmakingClient::drop_now(const DropConnectionRequest& r, std::string& why) {
    Http http(options_.service, std::min(options_.timeout_seconds, 1.0));  // the process is ending: not for long
    auto res = http.client.Post(r.path, matchmaking::write(r).dump(), "application/json");
    if (!res) {
        why = "the matchmaking service did not answer (" + httplib::to_string(res.error()) + ")";
        return false;
    }
    if (res->status < 200 || res->status >= 300) {
        why = "the matchmaking service refused the drop (HTTP " + std::to_string(res->status) + ")";
        return false;
    }
    return true;
}

void MatchmakingClient::heartbeat(const HeartbeatRequest& r, BasicCallback done) {
    send(r.path, matchmaking::write(r), [done = std::move(done)](const Answer& a) { done(a.success, a.error); });
}
