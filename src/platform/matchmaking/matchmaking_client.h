// The matchmaking client: create, list, join, drop and heartbeat requests to the matchmaking
// service over HTTP/JSON (tools/matchmaker/README.md has the wire form).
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

// One room of a listing.
struct MatchSummary {
    uint64_t networkId = 0;
    std::string name;
    int32_t currentSize = 0;
    int32_t maxSize = 0;
};

// What the service gave for a created or joined room: who we are in it and where its host is.
struct MatchInfo {
    uint64_t networkId = 0;
    uint16_t nodeId = 0;
    std::string accessToken;  // proves this node's drops and heartbeats; never logged
    std::string address;      // the host's game address
    uint16_t port = 0;
};

struct CreateMatchRequest {
    std::string name;
    uint32_t size = 0;
    bool advertise = true;
    std::string password;
    std::string publicClientAddress;  // "HOST:PORT" or ""
    std::string privateClientAddress;
    int rating = 0;
    int domain = 0;
    uint16_t port = 0;  // the host's game port (the network manager fills it in)
};

struct ListMatchesRequest {
    int page = 0;
    int pageSize = 20;
    std::string nameFilter;
    bool excludePrivate = true;
    int rating = 0;
    int domain = 0;
};

struct JoinMatchRequest {
    uint64_t networkId = 0;
    std::string password;
    std::string publicClientAddress;
    std::string privateClientAddress;
    int rating = 0;
    int domain = 0;
};

struct DropConnectionRequest {
    uint64_t networkId = 0;
    uint16_t nodeId = 0;
    std::string accessToken;
    int domain = 0;
};

struct HeartbeatRequest {
    uint64_t networkId = 0;
    uint16_t nodeId = 0;
    std::string accessToken;
    int currentSize = 1;
};

// `extendedInfo` says why a request failed ("" on success).
using MatchCallback = std::function<void(bool success, const std::string& extendedInfo, const MatchInfo& info)>;
// `matches` is null when no list came back.
using ListCallback =
    std::function<void(bool success, const std::string& extendedInfo, const std::vector<MatchSummary>* matches)>;
using BasicCallback = std::function<void(bool success, const std::string& extendedInfo)>;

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
