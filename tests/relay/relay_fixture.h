// A real tank-relay process on 127.0.0.1 and the peers a test talks to it with: UDP sockets
// and WebSocket clients, tickets signed with the test's own random secret, and the relay's
// counters read from its log after a SIGUSR1.
#pragma once
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "matchmaker/child_process.h"
#include "platform/relay/relay_ticket.h"
#include "platform/relay/relay_wire.h"

namespace relay_test {

using Datagram = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Whole seconds since the epoch, the unit ticket expiry is written in, so times made here can be
// compared directly with expires_unix.
inline int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each byte becomes two lowercase digits, high half first, so 0xA7 gives "a7" and random_hex(32)
// gives 64 characters.
inline std::string random_hex(size_t bytes) {
    std::vector<unsigned char> b(bytes);
    RAND_bytes(b.data(), int(b.size()));
    std::string s;
    for (unsigned char c : b) s += "0123456789abcdef"[c >> 4], s += "0123456789abcdef"[c & 15];
    return s;
}

inline uint64_t random_u64() {
    uint64_t v = 0;
    RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
    return v;
}

// A file that cannot be opened reads as an empty string, so callers that search a log simply find
// nothing yet.
inline std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An ENet-looking datagram that says who sent it and which one it is.
inline Datagram payload(const std::string& text, size_t size = 0) {
    Datagram d(text.begin(), text.end());
    // The size only pads, it never cuts: payload("flood", 200) is the 5 letters followed by 195
    // filler bytes, while a size of 0 or one below the text length leaves the text as it is.
    if (size > d.size()) d.resize(size, 0x5a);
    return d;
}

// A plain UDP socket on 127.0.0.1 talking to the relay.
class UdpPeer {
public:
    explicit UdpPeer(uint16_t relay_port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        // The port stays zero, so bind() picks a free one and each peer reaches the relay from an
        // address of its own.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Asks for 4 MiB of receive buffer, so that bursts can wait in the kernel while a test is
        // busy with another peer.
        int big = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        relay_ = a;
        relay_.sin_port = htons(relay_port);
    }
    ~UdpPeer() { ::close(fd_); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    UdpPeer(const UdpPeer&) = delete;

    void send(const Datagram& d) {
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&relay_), sizeof relay_);
    }
    std::optional<Datagram> receive(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        // A timeout (0) and a poll error (negative) both come back as nothing. A wait of 0 ms only
        // looks at what has already arrived.
        if (::poll(&p, 1, int(wait.count())) <= 0) return std::nullopt;
        Datagram d(4096);
        const ssize_t n = ::recv(fd_, d.data(), d.size(), 0);
        if (n < 0) return std::nullopt;
        // A zero-length datagram yields an empty Datagram, which is different from nothing. One
        // longer than the 4096-byte buffer would arrive cut short.
        d.resize(size_t(n));
        return d;
    }

private:
    int fd_ = -1;
    sockaddr_in relay_{};
};

// A WebSocket client (over TLS when Next is a TLS stream); reads wait a bounded time and a
// read that timed out stays pending for the next.
template <class Next>
class BasicWsPeer {
public:
    static constexpr bool kTls = !std::is_same_v<Next, boost::beast::tcp_stream>;

    // Nothing is thrown when connecting fails: the first error skips the remaining steps and
    // leaves open() false. The TLS variant needs a non-null context, because make() dereferences
    // it.
    explicit BasicWsPeer(uint16_t port, boost::asio::ssl::context* tls = nullptr) : ws_(make(io_, tls)) {
        namespace asio = boost::asio;
        boost::system::error_code ec;
        boost::beast::get_lowest_layer(ws_).socket().connect(
            asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
        if constexpr (kTls) {
            // The TLS session has to stand before the WebSocket upgrade, which travels inside it.
            if (!ec) ws_.next_layer().handshake(asio::ssl::stream_base::client, ec);
        }
        if (!ec) ws_.handshake("127.0.0.1:" + std::to_string(port), "/", ec);
        open_ = !ec;
        ws_.binary(true);
    }
    bool open() const { return open_; }
    void send(const Datagram& d) {
        boost::system::error_code ec;
        ws_.binary(true);
        ws_.write(boost::asio::buffer(d), ec);
    }
    void send_text(const std::string& s) {
        boost::system::error_code ec;
        ws_.text(true);
        ws_.write(boost::asio::buffer(s), ec);
        // The frame type is a setting of the stream, not of one write, so it is put back to binary
        // for the next send.
        ws_.binary(true);
    }
    // Returns a message, or nothing when the wait ran out or the connection closed (closed()).
    std::optional<Datagram> receive(std::chrono::milliseconds wait) {
        if (closed_) return std::nullopt;
        // Beast allows one outstanding read per stream. A read left over from a call that timed
        // out is therefore kept and waited on again, and its message goes to whichever later call
        // is running when it completes.
        if (!reading_) {
            reading_ = true;
            // The handler runs only while receive() is driving io_, on the caller's thread, so the
            // fields it sets need no lock. For the same reason closed() cannot change between
            // calls to receive().
            ws_.async_read(in_, [this](const boost::system::error_code& ec, size_t) {
                reading_ = false;
                if (ec) {
                    closed_ = true;
                    return;
                }
                const auto data = in_.data();
                got_ = Datagram(static_cast<const uint8_t*>(data.data()),
                                static_cast<const uint8_t*>(data.data()) + data.size());
                // The buffer has to be emptied once the message is copied out, or the next read
                // would append to it and return both messages as one.
                in_.consume(in_.size());
            });
        }
        const auto until = std::chrono::steady_clock::now() + wait;
        // An io_context that ran out of work is stopped and would return from run_one_for() at
        // once, so it is restarted before each wait.
        io_.restart();
        while (!got_ && !closed_ && std::chrono::steady_clock::now() < until)
            io_.run_one_for(until - std::chrono::steady_clock::now());
        auto out = std::move(got_);
        // A moved-from optional still holds a value, so without the reset the next call would
        // return at once with an empty shell.
        got_.reset();
        return out;
    }
    bool closed() const { return closed_; }

private:
    static boost::beast::websocket::stream<Next> make(boost::asio::io_context& io, boost::asio::ssl::context* tls) {
        if constexpr (kTls) return boost::beast::websocket::stream<Next>(io, *tls);
        else return boost::beast::websocket::stream<Next>(io);
    }

    // Declared before ws_, which is constructed on it and must be destroyed first.
    boost::asio::io_context io_;
    boost::beast::websocket::stream<Next> ws_;
    boost::beast::flat_buffer in_;
    std::optional<Datagram> got_;
    bool open_ = false, reading_ = false, closed_ = false;
};
using WsPeer = BasicWsPeer<boost::beast::tcp_stream>;
using WssPeer = BasicWsPeer<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

// Either kind of peer, so a case can say which.
class Peer {
public:
    // Exactly one of the two pointers is set, and the other methods choose by whether ws_ is null.
    // ws() returns null for a UDP peer.
    Peer(bool ws, uint16_t udp_port, uint16_t ws_port) {
        if (ws) ws_ = std::make_unique<WsPeer>(ws_port);
        else udp_ = std::make_unique<UdpPeer>(udp_port);
    }
    void send(const Datagram& d) { ws_ ? ws_->send(d) : udp_->send(d); }
    std::optional<Datagram> receive(std::chrono::milliseconds wait) {
        return ws_ ? ws_->receive(wait) : udp_->receive(wait);
    }
    WsPeer* ws() { return ws_.get(); }

private:
    std::unique_ptr<UdpPeer> udp_;
    std::unique_ptr<WsPeer> ws_;
};

template <class P>
inline std::optional<Datagram> receive_until(P& peer, const std::function<bool(const Datagram&)>& wanted,
                                             std::chrono::milliseconds wait = 5000ms) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
        // The cast drops fractions of a millisecond, so 0.4 ms left would become a wait of 0. The
        // extra millisecond keeps the last pass from spinning.
        auto d = peer.receive(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) + 1ms);
        // Datagrams that do not match are discarded. The predicate still sees each one received,
        // so it can count or note them on the way.
        if (d && wanted(*d)) return d;
    }
    return std::nullopt;
}

inline bool is_welcome(const Datagram& d, relay::WelcomeStatus s) { return d == relay::encode_welcome(s); }

// Sends HELLO every 100 ms until a WELCOME comes (bounded); returns its status or -1.
template <class P>
inline int hello(P& peer, const std::string& ticket, int tries = 30) {
    for (int i = 0; i < tries; ++i) {
        // The HELLO is repeated because UDP may lose it or its answer. With the default 30 tries,
        // silence gives -1 after about 3 seconds.
        peer.send(relay::encode_hello(ticket));
        const auto until = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < until) {
            auto d = peer.receive(100ms);
            if (!d) break;
            const auto c = relay::decode_control(*d);
            // A refusal ends the wait just as an acceptance does; 0 is the status the tests take
            // as admitted. Other datagrams that arrive meanwhile are dropped.
            if (c && c->kind == relay::ControlKind::Welcome) return c->code;
        }
    }
    return -1;
}

// start() must come first: it makes the secret that ticket() signs with and fills in the ports,
// which are 0 until then.
class RelayProcess {
public:
    // Starts tank-relay with the given extra flags, on loopback, and waits for its port file.
    bool start(const std::vector<std::string>& extra, bool with_ws = true) {
        secret = random_hex(32);
        { std::ofstream(dir.file("secret")) << secret << "\n"; }
        std::vector<std::string> args{TB_RELAY,           "--udp",       "127.0.0.1:0",    "--secret-file",
                                      dir.file("secret"), "--port-file", dir.file("ports")};
        if (with_ws) args.insert(args.end(), {"--ws", "127.0.0.1:0"});
        args.insert(args.end(), extra.begin(), extra.end());
        // Tests say HELLO often from one address; the budget is tested where it matters.
        if (std::find(extra.begin(), extra.end(), "--hello-rate") == extra.end())
            args.insert(args.end(), {"--hello-rate", "10000"});
        if (!process.start(args, log_path())) return false;
        // Polls for up to about 10 seconds, and gives up early if the process dies, for example on
        // a flag it rejects.
        for (int i = 0; i < 1000 && process.alive(); ++i) {
            std::ifstream in(dir.file("ports"));
            std::string key;
            int port = 0;
            while (in >> key >> port) (key == "udp" ? udp_port : ws_port) = uint16_t(port);
            // The relay was asked for port 0, so a nonzero UDP port read from the file is the sign
            // that it has bound and written its real ports.
            if (udp_port) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // A negative expires_in gives a ticket that has already expired. The random last field makes
    // two tickets for the same slot differ.
    std::string ticket(uint64_t room, char role, uint16_t node, int64_t expires_in = 30) const {
        return sign_ticket(RelayTicket{room, role, node, unix_now() + expires_in, random_u64()}, secret);
    }

    std::string log_path() const { return dir.file("relay.log"); }
    std::string log() const { return file_text(log_path()); }

    // The relay's counters, as it prints them on SIGUSR1.
    std::map<std::string, uint64_t> counters() {
        // Counted before the signal goes out, so that the wait below can tell the new line from
        // those of earlier calls.
        const size_t before = count_lines();
        kill(process.pid(), SIGUSR1);
        for (int i = 0; i < 500 && count_lines() == before; ++i) std::this_thread::sleep_for(10ms);
        const std::string text = log();
        const size_t at = text.rfind("counters:");
        std::map<std::string, uint64_t> out;
        if (at == std::string::npos) return out;
        // Takes what follows the 9 characters of "counters:" up to the line's end. With at = 10
        // and the newline at 30, that is 11 characters from position 19.
        std::istringstream line(text.substr(at + 9, text.find('\n', at) - at - 9));
        std::string pair;
        while (line >> pair) {
            const size_t eq = pair.find('=');
            out[pair.substr(0, eq)] = std::stoull(pair.substr(eq + 1));
        }
        return out;
    }

    TempDir dir;
    ChildProcess process;
    std::string secret;
    uint16_t udp_port = 0, ws_port = 0;

private:
    size_t count_lines() const {
        const std::string text = log();
        size_t n = 0;
        for (size_t at = text.find("counters:"); at != std::string::npos; at = text.find("counters:", at + 1)) ++n;
        return n;
    }
};

// Frames a datagram as the host sends it: [0xD0][node][ENet bytes].
inline Datagram framed(uint16_t node, const Datagram& enet) { return relay::encode_host_frame(node, enet); }

}  // namespace relay_test
