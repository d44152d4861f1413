#include "probe.h"

#include <openssl/rand.h>

#include <array>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstring>
#include <map>
#include <optional>

#include "platform/relay/relay_wire.h"

namespace mm {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using error_code = boost::system::error_code;
using Token = std::array<uint8_t, relay::kProbeTokenBytes>;

// A lost datagram is sent once more; the game answers a sender a few times a second at most.
constexpr auto kResendAfter = std::chrono::milliseconds(400);

struct Prober::Impl : std::enable_shared_from_this<Impl> {
    struct Waiting {
        udp::endpoint to;
        std::function<void(bool)> done;
        std::unique_ptr<asio::steady_timer> give_up, resend;
    };

    asio::io_context& io;
    std::optional<udp::socket> v4, v6;
    std::map<Token, Waiting> waiting;
    std::array<uint8_t, 64> in{};
    udp::endpoint from;

    explicit Impl(asio::io_context& io) : io(io) {}

    udp::socket* socket_for(const udp::endpoint& to) {
        auto& s = to.address().is_v4() ? v4 : v6;
        if (!s) {
            error_code ec;
            s.emplace(io);
            s->open(to.protocol(), ec);
            if (!ec) s->bind(udp::endpoint(to.protocol(), 0), ec);
            if (ec) {
                s.reset();
                return nullptr;
            }
            receive(*s);
        }
        return &*s;
    }

    void receive(udp::socket& s) {
        s.async_receive_from(asio::buffer(in), from, [me = shared_from_this(), &s](error_code ec, size_t n) {
            if (ec == asio::error::operation_aborted) return;
            if (!ec && relay::is_probe({me->in.data(), n})) me->answered(n);
            me->receive(s);
        });
    }

    void answered(size_t n) {
        Token t;
        std::memcpy(t.data(), in.data() + relay::kProbeMagic.size(), t.size());
        auto it = waiting.find(t);
        if (n != relay::kProbeBytes || it == waiting.end() || it->second.to != from) return;  // not ours
        finish(it, true);
    }

    void finish(std::map<Token, Waiting>::iterator it, bool reached) {
        auto done = std::move(it->second.done);
        waiting.erase(it);  // cancels its timers
        done(reached);
    }

    void send(const Token& t) {
        auto it = waiting.find(t);
        if (it == waiting.end()) return;
        udp::socket* s = socket_for(it->second.to);
        if (!s) return finish(it, false);
        auto bytes = std::make_shared<std::vector<uint8_t>>(relay::encode_probe(t));
        s->async_send_to(asio::buffer(*bytes), it->second.to, [bytes](error_code, size_t) {});
    }
};

Prober::Prober(asio::io_context& io) : impl_(std::make_shared<Impl>(io)) {}

Prober::~Prober() {
    error_code ec;
    if (impl_->v4) impl_->v4->close(ec);
    if (impl_->v6) impl_->v6->close(ec);
    impl_->waiting.clear();
}

void Prober::probe(const std::string& host, uint16_t port, std::chrono::milliseconds wait,
                   std::function<void(bool)> done) {
    Impl& s = *impl_;
    error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    Token t;
    if (ec || port == 0 || int(s.waiting.size()) >= kMostWaiting || RAND_bytes(t.data(), int(t.size())) != 1 ||
        s.waiting.count(t))
        return done(false);
    Impl::Waiting& w = s.waiting[t];
    w.to = udp::endpoint(address, port);
    w.done = std::move(done);
    w.give_up = std::make_unique<asio::steady_timer>(s.io, wait);
    w.give_up->async_wait([weak = std::weak_ptr<Impl>(impl_), t](error_code ec) {
        auto me = weak.lock();
        if (ec || !me) return;
        if (auto it = me->waiting.find(t); it != me->waiting.end()) me->finish(it, false);
    });
    w.resend = std::make_unique<asio::steady_timer>(s.io, kResendAfter);
    w.resend->async_wait([weak = std::weak_ptr<Impl>(impl_), t](error_code ec) {
        if (auto me = weak.lock(); me && !ec) me->send(t);
    });
    s.send(t);
}

}  // namespace mm
