// The matchmaking service: an HTTP/JSON server that keeps the open rooms (see README.md for
// the requests). It runs on threads of its own (one for every connection's I/O, a few for
// the store), so the game can start one inside its own process, and tank-matchmaker runs
// one on its own. Start and stop may be repeated.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum class MatchmakerLogLevel { info, warning, error };

struct MatchmakerOptions {
    std::string host = "127.0.0.1";  // address to listen on
    uint16_t port = 7780;            // 0: any free port (read it back with port())
    std::string store = "memory";    // "memory" or "redis://HOST:PORT"
    double heartbeat_timeout = 15;   // seconds without a heartbeat before a room is gone; 0.05..3600
    int requests_per_second = 20;    // per client address, bursts of twice that; 0: no limit
    int max_rooms = 10000;           // open rooms at once, 1..1000000; more are refused
    // Listing goes round the rooms in a random order fixed at their creation, from a starting
    // point that moves on this often (seconds, 0.01..3600): pages read together agree, and no
    // room keeps the top of the first page.
    double list_rotation_seconds = 20;
    int connections_per_address = 8;  // open at once per IPv4 address or IPv6 /64
    int connections = 1024;           // open at once in all; the oldest waiting one gives way
    double request_seconds = 5;       // for a whole request, headers and body; 0.1..60
    double idle_seconds = 10;         // a kept-alive connection's wait for its next request; 0.1..600
    std::string tls_cert_file, tls_key_file;  // PEM files: HTTPS instead of HTTP
    // Origins whose pages may call the service from a browser (CORS); none by default.
    std::vector<std::string> allowed_origins;

    // What one address (IPv4, or IPv6 /64) may do; 0 for no limit where a rate is given.
    int rooms_per_address = 2;              // open rooms at once; 1..1000000
    int holds_per_address = 2;              // places in one room held by joins on their way; 1..64
    double creates_per_minute = 6;          // bursts of 3
    double joins_per_minute = 30;           // bursts of 5
    double wrong_passwords_per_minute = 5;  // per address, bursts of 5; a room takes four times that, bursts of 20
    // How long a join holds its place before the host's count must include it; 0.1..15.
    double join_hold_seconds = 15;

    // The secret tickets are signed and relay heartbeats checked with (at least 32 bytes).
    // "": a random one of this process's own, and no relays (the service inside the game).
    std::string relay_secret;
    // The secret room servers of the operator's own sign their creates with, so that many on
    // one machine are not held to one address's room allowance (at least 32 bytes). "": none
    // is taken, and every create is held to it.
    std::string server_secret;
    double relay_timeout_seconds = 15;  // a relay (and its rooms) is gone this long after its last heartbeat; 0.1..60
    double probe_seconds = 1;  // how long the reachability probe waits for the host; 0.05..1
    // Whether the probe decides how a room is reached: a host it did not reach is offered
    // only through the room's relay, and a room with neither is refused. Off, its result is
    // only recorded (the game's host starts listening only once its room is created).
    bool probe_decides = false;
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
