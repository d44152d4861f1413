#include "udp_endpoint.h"

#include <spdlog/spdlog.h>

#include <boost/asio/socket_base.hpp>

namespace relay {

namespace asio = boost::asio;

class UdpEndpoint::Link final : public PeerLink {
public:
    Link(UdpEndpoint& owner, const udp::endpoint& e)
        : PeerLink(e.address().to_string(), e.address().to_string() + ":" + std::to_string(e.port()), "udp", true),
          owner_(owner),
          endpoint_(e) {}
    bool send(Bytes d) override {
        boost::system::error_code ec;
        // The socket does not block: a full send buffer drops the datagram, as the network would.
        owner_.socket_.send_to(asio::buffer(d.data(), d.size()), endpoint_, 0, ec);
        return !ec;
    }
    void unbound() override { owner_.forget(endpoint_); }
    const udp::endpoint& endpoint() const { return endpoint_; }

private:
    UdpEndpoint& owner_;
    udp::endpoint endpoint_;
};

size_t UdpEndpoint::EndpointHash::operator()(const udp::endpoint& e) const {
    size_t h = std::hash<uint16_t>()(e.port());
    if (e.address().is_v4()) return h ^ (std::hash<uint32_t>()(e.address().to_v4().to_uint()) << 1);
    for (uint8_t b : e.address().to_v6().to_bytes()) h = h * 131 + b;
    return h;
}

UdpEndpoint::UdpEndpoint(asio::io_context& io, RelayCore& core, const udp::endpoint& bind_to)
    : core_(core), socket_(io) {
    socket_.open(bind_to.protocol());
    socket_.bind(bind_to);
    socket_.non_blocking(true);
    // Room for bursts while the one thread is busy elsewhere; the kernel caps what it grants.
    boost::system::error_code ec;
    socket_.set_option(asio::socket_base::receive_buffer_size(4 << 20), ec);
    socket_.set_option(asio::socket_base::send_buffer_size(4 << 20), ec);
}

UdpEndpoint::~UdpEndpoint() = default;

void UdpEndpoint::close() {
    boost::system::error_code ec;
    socket_.close(ec);
}

void UdpEndpoint::arm() {
    socket_.async_receive_from(
        asio::buffer(buffer_.data() + kHostFrameHeader, buffer_.size() - kHostFrameHeader), from_,
        [this](const boost::system::error_code& ec, size_t size) {
            if (ec == asio::error::operation_aborted || !socket_.is_open()) return;
            if (!ec) on_datagram(size, from_);
            // Whatever else is waiting is read at once, a bounded number before yielding to
            // the rest of the relay (WebSocket peers, timers).
            for (int i = 0; i < 64; ++i) {
                boost::system::error_code again;
                const size_t n = socket_.receive_from(
                    asio::buffer(buffer_.data() + kHostFrameHeader, buffer_.size() - kHostFrameHeader), from_, 0,
                    again);
                if (again) break;
                on_datagram(n, from_);
            }
            arm();
        });
}

void UdpEndpoint::on_datagram(size_t size, const udp::endpoint& from) {
    uint8_t* data = buffer_.data() + kHostFrameHeader;
    const auto now = Clock::now();
    auto it = links_.find(from);
    if (it != links_.end()) {
        core_.receive(*it->second, data, size, now);
    } else if (size > kMaxDatagram) {
        core_.counters().add(Counter::dropped_oversized);
    } else if (!is_control(Bytes(data, size))) {
        // Unknown senders cost nothing but this count until they send a HELLO.
        core_.counters().add(Counter::dropped_unbound);
    } else {
        auto link = std::make_unique<Link>(*this, from);
        core_.receive(*link, data, size, now);
        if (link->slot) links_.emplace(from, std::move(link));
    }
    released_.clear();
}

void UdpEndpoint::forget(const udp::endpoint& e) {
    auto it = links_.find(e);
    if (it == links_.end()) return;
    released_.push_back(std::move(it->second));
    links_.erase(it);
}

}  // namespace relay
