// The sockets under ENet. ENet reaches the network only through its enet_socket_* calls;
// ours (datagram_socket.cpp) hand each socket to a datagram endpoint, and a relay leg may sit
// between ENet and the endpoint (relay_leg.h), so ENet never knows how a datagram travels.
//
// A backend is one class: plain UDP natively; a page's build makes every socket one that
// carries each datagram as one WebSocket binary message to the relay (websocket_link.h).
#pragma once
#include <enet/enet.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace net {

class RelayLeg;

// One datagram socket, with ENet's conventions for what each call returns.
class DatagramEndpoint {
public:
    virtual ~DatagramEndpoint() = default;
    // 0, or -1 when the address cannot be had.
    virtual int bind(const ENetAddress& address) = 0;
    // The bound address; 0, or -1.
    virtual int local_address(ENetAddress& address) = 0;
    // ENet sets non-blocking, broadcast and buffer sizes; 0, or -1. A backend may ignore
    // what does not apply to it (it must never block, whatever it is told).
    virtual int set_option(ENetSocketOption option, int value) = 0;
    virtual int get_option(ENetSocketOption option, int& value) = 0;
    // One datagram made of the buffers, to `to`: its size, 0 when it would block, -1 on failure.
    virtual int send(const ENetAddress& to, const ENetBuffer* buffers, size_t count) = 0;
    // The next waiting datagram, into the buffers: its size, 0 when none waits, -1 on failure
    // (a datagram larger than the buffers is a failure too).
    virtual int receive(ENetAddress& from, ENetBuffer* buffers, size_t count) = 0;
    // Waits up to `timeout_ms` for the ENET_SOCKET_WAIT_* conditions asked in `condition`,
    // and leaves there the ones that hold; 0, or -1.
    virtual int wait(uint32_t& condition, uint32_t timeout_ms) = 0;
    // An endpoint that is a link of its own (a page's WebSocket) knows when it has ended for
    // good, with nothing left to read; a relay leg over it is lost then. A socket never ends.
    virtual bool gone() const { return false; }
    // Whether gone() tells when the far end has gone: then its silence says nothing (a page's
    // hidden tab may run no frame for seconds) and a relay leg over it is never lost for it.
    virtual bool tells_when_gone() const { return false; }
};

// Makes the endpoint of every new socket. Null (the default): plain UDP (none in a page).
using EndpointMaker = std::function<std::unique_ptr<DatagramEndpoint>()>;
void set_endpoint_maker(EndpointMaker maker);

// Plain UDP: the operating system's socket.
std::unique_ptr<DatagramEndpoint> make_udp_endpoint();

// What a socket has put on the network and taken from it: its datagrams and their bytes, as
// ENet made them (no UDP/IP headers, nor a relay's). ENet's own totals count an
// acknowledgement that rode in a later datagram as one sent alone.
struct WireCount {
    uint64_t datagrams_sent = 0, bytes_sent = 0;
    uint64_t datagrams_received = 0, bytes_received = 0;
};
WireCount wire_count(ENetSocket socket);
// When the machine at `to` last said that nothing listens at its port (an ICMP port
// unreachable in answer to one of our datagrams); the epoch when it never has. A game that is
// gone says so at once where its machine still runs, while a link that is only lost is silent.
std::chrono::steady_clock::time_point refused_at(const ENetAddress& to);

// From now on the socket's datagrams go through `leg` (null: straight to its endpoint again).
// False when there is no such socket.
bool attach_relay_leg(ENetSocket socket, std::shared_ptr<RelayLeg> leg);

}  // namespace net
