// The matchmaking client's transport on the desktop: HTTP/JSON requests sent in order on one
// worker thread. The browser's is src/platform/web/matchmaking_fetch.cpp.
#include <httplib.h>

#include <algorithm>
#include <csignal>

#include "platform/engine/log.h"
#include "platform/matchmaking/matchmaking_client.h"
#include "platform/matchmaking/matchmaking_internal.h"
#include "platform/matchmaking/matchmaking_messages.h"

using nlohmann::json;

// One connection setup, used for the worker's long-lived client and for the short-lived one in
// drop_now(). The timeout is given in seconds and applied to connecting, reading and writing
// separately; 0.5 becomes 500000 microseconds.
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

MatchmakingClient::MatchmakingClient(Options options)
    : options_(std::move(options)), http_(std::make_unique<Http>(options_.service, options_.timeout_seconds)) {
    // The HTTP library writes with plain send(): a service that closes a kept-alive
    // connection as a request goes out must cost that request, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    thread_ = std::thread([this] { worker(); });
}

MatchmakingClient::~MatchmakingClient() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Requests not yet started are dropped here. Setting the flag under the lock keeps the
        // worker from missing it between its check and its wait.
        jobs_.clear();
    }
    wake_.notify_all();
    http_->client.stop();  // cuts short a request in flight
    // The worker uses the mutex, the queues and the connection, so it must have ended before they
    // are destroyed.
    thread_.join();
}

void MatchmakingClient::send(const std::string& path, json body, std::function<void(const Answer&)> deliver) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back({path, body.dump(), std::move(deliver)});
        // Counted under the same lock as the push, so poll() cannot count the result down before
        // it was counted up.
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
        // Runs without the lock, so send() and poll() do not wait on the network. post() also
        // takes the mutex itself for its note, which would deadlock if it were held here.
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
    return read_answer(res->status, res->body);
}

bool MatchmakingClient::drop_now(const DropConnectionRequest& r, std::string& why) {
    // A connection of its own leaves the worker's client alone, whatever it is sending. A timeout
    // of 5 is cut to 1 second, while 0.5 stays as it is.
    Http http(options_.service, std::min(options_.timeout_seconds, 1.0));  // the process is ending: not for long
    auto res = http.client.Post(r.path, matchmaking::write(r).dump(), "application/json");
    if (!res) {
        why = "the matchmaking service did not answer (" + httplib::to_string(res.error()) + ")";
        return false;
    }
    // The status alone decides the result here; the answer's body is not read.
    if (res->status < 200 || res->status >= 300) {
        why = "the matchmaking service refused the drop (HTTP " + std::to_string(res->status) + ")";
        return false;
    }
    return true;
}
