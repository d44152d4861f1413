// A relay server for benchmarks: on 127.0.0.1, in a thread of its own (one core, as
// tank-relay runs), its limits out of the way so that only the relay's own speed counts, and
// tickets signed with its secret.
#pragma once
#include <pthread.h>
#include <spdlog/spdlog.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "platform/relay/relay_ticket.h"
#include "relay_server.h"

// A ticket signed with `secret` to `room` as its host ('h') or a player ('p'), good for 30 s.
inline std::string bench_ticket(const std::string& secret, uint64_t room, char role, uint16_t node) {
    int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return sign_ticket(RelayTicket{room, role, node, now + 30, node}, secret);
}

class BenchRelayThread {
public:
    explicit BenchRelayThread(std::string secret) : secret_(std::move(secret)) {
        spdlog::set_level(spdlog::level::warn);
        relay::RelaySettings s;
        s.udp = "127.0.0.1:0";
        s.limits.slot_datagrams_per_second = 1e6;
        s.limits.slot_bytes_per_second = 1e9;
        s.limits.burst_seconds = 10;
        s.limits.flood_kick_drops = 1'000'000;
        s.limits.hellos_per_second = 1000;
        s.limits.idle_seconds = 600;
        server_ = std::make_unique<relay::RelayServer>(io_, s, secret_);
        std::string error;
        ok_ = server_->start(&error);
        if (ok_) thread_ = std::thread([this] { io_.run(); });
    }
    ~BenchRelayThread() {
        boost::asio::post(io_, [this] { server_->shut_down(); });
        if (thread_.joinable()) thread_.join();
    }
    BenchRelayThread(const BenchRelayThread&) = delete;
    BenchRelayThread& operator=(const BenchRelayThread&) = delete;

    bool ok() const { return ok_; }
    uint16_t port() const { return server_->udp_port(); }
    std::string ticket(uint64_t room, char role, uint16_t node) const {
        return bench_ticket(secret_, room, role, node);
    }
    // CPU seconds the relay's thread has used.
    double cpu_seconds() {
        clockid_t id;
        timespec t{};
        if (pthread_getcpuclockid(thread_.native_handle(), &id) != 0 || clock_gettime(id, &t) != 0) return 0;
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

private:
    std::string secret_;
    boost::asio::io_context io_{1};
    std::unique_ptr<relay::RelayServer> server_;
    std::thread thread_;
    bool ok_ = false;
};
