// The relay's heartbeat to the matchmaking service: every few seconds a signed POST of where
// it is and how loaded, so creates can pick the least-loaded live relay. One request at a time,
// each with a deadline.
#pragma once
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "relay_core.h"

namespace relay {

constexpr const char* kHeartbeatPath = "/v1/relays/heartbeat";

struct HeartbeatSettings {
    std::string matchmaker;  // http://HOST:PORT
    std::string relay_id;
    std::string udp;  // what is advertised
    std::string ws;
    int interval_seconds = 5;
};

// The text the heartbeat's mac covers.
std::string heartbeat_text(const std::string& relay_id, const std::string& udp, const std::string& ws, uint64_t rooms,
                           uint64_t peers, uint64_t bytes_per_second, int64_t time);

class Heartbeat {
public:
    Heartbeat(boost::asio::io_context& io, RelayCore& core, HeartbeatSettings settings, std::string secret,
              int64_t (*now_unix)());
    ~Heartbeat();
    // False, with *error, when the matchmaker URL is not http://HOST:PORT.
    bool start(std::string* error);
    void stop();

private:
    struct Request;
    void beat();

    boost::asio::io_context& io_;
    RelayCore& core_;
    HeartbeatSettings settings_;
    std::string secret_;
    int64_t (*now_unix_)();
    std::string host_, port_;
    boost::asio::steady_timer timer_;
    std::shared_ptr<Request> in_flight_;
    uint64_t bytes_at_last_ = 0;
    Clock::time_point last_at_{};
    bool failing_ = false, stopped_ = false;
};

}  // namespace relay
