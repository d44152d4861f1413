// A stand-in for a game host's port as the service's reachability probe sees it: a UDP socket
// on 127.0.0.1 that sends every probe back to its sender, as the game does. It can also be
// told to stay silent, as a host behind a router would.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

class ProbeEcho {
public:
    explicit ProbeEcho(const char* address = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ProbeEcho() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }
    void answer(bool on) { answering_ = on; }
    int probes() const { return probes_; }

private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            unsigned char buf[64];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n != 20 || std::memcmp(buf, "TBP1", 4) != 0) continue;
            ++probes_;
            if (answering_) sendto(fd_, buf, size_t(n), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    int fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false}, answering_{true};
    std::atomic<int> probes_{0};
    std::thread thread_;
};

// One echo for every test of the process that needs a reachable host.
inline ProbeEcho& shared_probe_echo() {
    static ProbeEcho echo;
    return echo;
}
