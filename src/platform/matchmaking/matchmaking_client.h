// The matchmaking client: create, list, join, drop and heartbeat requests to the matchmaking
// service over HTTP/JSON (the messages are in matchmaking_messages.h).
//
// Requests go out in order on one worker thread, so a frame never waits on the network. Every
// result comes back as a callback on the game thread, from poll() (the network manager calls
// it at the start of each frame). A service that does not answer gives a failed result after
// the timeout; a client destroyed with requests in flight calls none of their callbacks.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/matchmaking/matchmaking_messages.h"

// `extendedInfo` says why a request failed ("" on success).
using MatchCallback = std::function<void(bool success, const std::string& extendedInfo, const MatchInfo& info)>;
// `matches` is null when no list came back.
using ListCallback =
    std::function<void(bool success, const std::string& extendedInfo, const std::vector<MatchSummary>* matches)>;
using BasicCallback = std::function<void(bool success, const std::string& extendedInfo)>;
using TicketCallback = std::function<void(bool success, const std::string& extendedInfo, const RelayTicketInfo& info)>;

// "http://HOST:PORT" (port 80 when left out; a trailing "/" is allowed). Returns false and
// says why for anything else.
struct ServiceAddress {
    std::string host;
    uint16_t port = 80;
};
bool parse_service_url(const std::string& url, ServiceAddress& out, std::string& why);


class MatchmakingClient {
public:
    struct Options {
        ServiceAddress service;
        double timeout_seconds = 5;  // connect, and again for the answer
        // Called on the worker thread when nothing answers at the service address; returns true
        // when it made a service answer there (the request is then sent once more).
        std::function<bool()> on_unreachable;
    };

    explicit MatchmakingClient(Options options);
    ~MatchmakingClient();
    MatchmakingClient(const MatchmakingClient&) = delete;
    MatchmakingClient& operator=(const MatchmakingClient&) = delete;

    void create_match(const CreateMatchRequest& request, MatchCallback done);
    void list_matches(const ListMatchesRequest& request, ListCallback done);
    void join_match(const JoinMatchRequest& request, MatchCallback done);
    void drop_connection(const DropConnectionRequest& request, BasicCallback done);
    void heartbeat(const HeartbeatRequest& request, BasicCallback done);
    void relay_ticket(const RelayTicketRequest& request, TicketCallback done);

    // Sends a drop at once on the calling thread, waiting at most the timeout (used when the
    // process ends and no frame will deliver a result).
    bool drop_now(const DropConnectionRequest& request, std::string& why);

    // Game thread: runs the callbacks of every result that has come back.
    void poll();
    // Requests sent whose callbacks have not run yet.
    size_t pending() const;
    const ServiceAddress& service() const { return options_.service; }

private:
    struct Answer {
        bool success = false;
        std::string error;
        nlohmann::json body;
    };
    struct Job {
        std::string path;
        std::string body;
        std::function<void(const Answer&)> deliver;  // game thread
    };

    void send(const std::string& path, nlohmann::json body, std::function<void(const Answer&)> deliver);
    // What an HTTP answer's status and body say, read the same way whatever carried them.
    static Answer read_answer(int status, const std::string& body);
    static std::function<void(const Answer&)> deliver_place(MatchCallback done);
    void worker();
    Answer post(const std::string& path, const std::string& body, bool may_retry);

    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    std::deque<std::function<void()>> done_;
    size_t pending_ = 0;
    bool stopping_ = false;
    struct Http;
    std::unique_ptr<Http> http_;  // the worker's connection; stopped from the game thread on exit
    std::thread thread_;
};
