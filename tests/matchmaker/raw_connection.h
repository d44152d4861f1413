// A bare TCP connection to the service from a chosen loopback address (any of 127.0.0.0/8),
// for clients that misbehave: slow, silent, or sending more than any request needs.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

class RawConnection {
public:
    RawConnection() = default;
    RawConnection(const RawConnection&) = delete;
    RawConnection(RawConnection&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    ~RawConnection() { close(); }

    bool open(uint16_t port, const std::string& from = "127.0.0.1") {
        close();
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &a.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return close(), false;
        a.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return close(), false;
        return true;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool is_open() const { return fd_ >= 0; }

    // False once the service has closed its end (or never accepted).
    bool send(std::string_view bytes) {
        if (fd_ < 0) return false;
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) return false;
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }

    // What arrives within the wait (up to `most` bytes); "" for nothing.
    std::string read(int wait_ms, size_t most = 4096) {
        std::string out;
        if (fd_ < 0 || !readable(wait_ms)) return out;
        out.resize(most);
        const ssize_t n = recv(fd_, out.data(), out.size(), MSG_DONTWAIT);
        out.resize(n > 0 ? size_t(n) : 0);
        if (n == 0) eof_ = true;
        return out;
    }

    // True when the service closed the connection within the wait (what it sent first is
    // read and dropped).
    bool closed_by_service(int wait_ms) {
        for (int waited = 0; fd_ >= 0 && waited <= wait_ms; waited += 50) {
            if (!readable(50)) continue;
            char buf[4096];
            const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) return true;
        }
        return eof_;
    }

private:
    bool readable(int wait_ms) {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, wait_ms) > 0;
    }

    int fd_ = -1;
    bool eof_ = false;
};

// One whole POST as a client would send it.
inline std::string post_text(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}
