// The relay's UDP socket: one per relay, every UDP peer on it, each bound peer known by its
// source address and port.
#pragma once
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <memory>
#include <unordered_map>
#include <vector>

#include "relay_core.h"

namespace relay {

class UdpEndpoint {
public:
    using udp = boost::asio::ip::udp;
    UdpEndpoint(boost::asio::io_context& io, RelayCore& core, const udp::endpoint& bind_to);
    ~UdpEndpoint();
    uint16_t port() const { return socket_.local_endpoint().port(); }
    void start() { arm(); }
    void close();

private:
    class Link;
    struct EndpointHash {
        size_t operator()(const udp::endpoint& e) const;
    };

    void arm();
    void on_datagram(size_t size, const udp::endpoint& from);
    void forget(const udp::endpoint& e);

    RelayCore& core_;
    udp::socket socket_;
    udp::endpoint from_;
    // kHostFrameHeader bytes of room in front, so a player's datagram is framed in place, and one
    // byte more than the largest datagram, so an oversized one is seen as such.
    std::array<uint8_t, kHostFrameHeader + kMaxDatagram + 1> buffer_{};
    std::unordered_map<udp::endpoint, std::unique_ptr<Link>, EndpointHash> links_;
    std::vector<std::unique_ptr<Link>> released_;  // freed once the datagram at hand is handled
};

}  // namespace relay
