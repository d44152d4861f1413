// The reachability probe: a datagram of the probe magic and 16 random bytes sent to a host's
// game port, which the game answers with the same bytes from the same socket. An answer from
// that address and port within the wait means players can connect to the host directly.
// Everything runs on the I/O thread; waiting holds nothing.
#pragma once
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace mm {

class Prober {
public:
    explicit Prober(boost::asio::io_context& io);
    ~Prober();
    Prober(const Prober&) = delete;
    Prober& operator=(const Prober&) = delete;

    // I/O thread. done(true) when host:port answered within the wait; done(false) when it did
    // not, when host is not an IP address, or when too many probes are already waiting.
    void probe(const std::string& host, uint16_t port, std::chrono::milliseconds wait, std::function<void(bool)> done);

    static constexpr int kMostWaiting = 1024;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace mm
