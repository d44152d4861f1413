// A bad link of our own on 127.0.0.1: a UDP relay between one client and a server that drops
// a share of the datagrams and holds each of the others for a random time in a range, so
// they also come out of order, as on a phone's mobile connection. It runs on a thread of its
// own, in real time. The client connects to port() instead of the server's port.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

class LossyRelay {
public:
    struct Link {
        double loss = 0.1;        // share of datagrams dropped, each way
        double min_delay = 0.05;  // seconds
        double max_delay = 0.15;
        uint32_t seed = 1;
    };

    LossyRelay(uint16_t server_port, Link link) : link_(link), random_(link.seed) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        server_.sin_family = AF_INET;
        server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server_.sin_port = htons(server_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LossyRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    LossyRelay(const LossyRelay&) = delete;
    LossyRelay& operator=(const LossyRelay&) = delete;

    // 0 when the relay could not open its socket.
    uint16_t port() const { return port_; }
    uint64_t dropped() const { return dropped_; }
    uint64_t passed() const { return passed_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Held {
        Clock::time_point due;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
        bool operator>(const Held& o) const { return due > o.due; }
    };

    void run() {
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<uint8_t> buf(65536);
        while (!stop_) {
            int wait_ms = 5;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN)) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n > 0) {
                    bool from_server =
                        from.sin_port == server_.sin_port && from.sin_addr.s_addr == server_.sin_addr.s_addr;
                    if (!from_server) client_ = from, have_client_ = true;
                    if (from_server && !have_client_) continue;
                    if (unit(random_) < link_.loss) {
                        ++dropped_;
                    } else {
                        double delay = link_.min_delay + (link_.max_delay - link_.min_delay) * unit(random_);
                        held_.push(
                            {Clock::now() +
                                 std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(delay)),
                             from_server ? client_ : server_, std::vector<uint8_t>(buf.begin(), buf.begin() + n)});
                    }
                }
            }
            auto now = Clock::now();
            while (!held_.empty() && held_.top().due <= now) {
                const Held& h = held_.top();
                ::sendto(fd_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&h.to), sizeof h.to);
                ++passed_;
                held_.pop();
            }
        }
    }

    Link link_;
    std::mt19937 random_;
    int fd_ = -1;
    uint16_t port_ = 0;
    sockaddr_in server_{};
    sockaddr_in client_{};
    bool have_client_ = false;
    std::priority_queue<Held, std::vector<Held>, std::greater<Held>> held_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> dropped_{0}, passed_{0};
    std::thread thread_;
};
