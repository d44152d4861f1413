// The matchmaking service: an HTTP/JSON server that keeps the open rooms (see README.md for
// the requests). It runs on threads of its own, so the game can start one inside its own
// process, and tank-matchmaker runs one on its own. Start and stop may be repeated.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class MatchmakerLogLevel { info, warning, error };

struct MatchmakerOptions {
    std::string host = "127.0.0.1";  // address to listen on
    uint16_t port = 7780;            // 0: any free port (read it back with port())
    std::string store = "memory";    // "memory" or "redis://HOST:PORT"
    double heartbeat_timeout = 15;   // seconds without a heartbeat before a room is gone; 0.05..3600
    int requests_per_second = 20;    // per client address, bursts of twice that; 0: no limit
    int max_rooms = 10000;           // open rooms at once, 1..1000000; more are refused
    // Where log lines go; spdlog when empty. Called from the service's threads.
    std::function<void(MatchmakerLogLevel, const std::string&)> log;
};

class MatchmakerService {
public:
    explicit MatchmakerService(MatchmakerOptions options = {});
    ~MatchmakerService();
    MatchmakerService(const MatchmakerService&) = delete;
    MatchmakerService& operator=(const MatchmakerService&) = delete;

    // Opens the store and starts listening; on failure says why and leaves nothing running.
    bool start(std::string& error);
    void stop();
    bool running() const;
    uint16_t port() const;  // the port listened on; 0 when stopped

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
