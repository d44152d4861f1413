// A relay leg: one ENet socket's link to a relay, for a room whose players cannot all reach
// its host. Attached to the socket (datagram_socket.h), it sits between ENet and the network:
//
//   host   ENet sees each relayed player as a peer of its own at a virtual address
//          (240.0.0.0/8 with the player's node id; never routed). A send to one becomes a
//          framed datagram to the relay; a framed datagram from the relay comes to ENet as
//          from that address. Datagrams from anywhere else (direct players, probes) pass.
//   player ENet connects to the relay's address as if it were the host; datagrams pass
//          unchanged once the relay has welcomed the leg, and the ones ENet sends before
//          then wait (a few) and go the moment the welcome comes.
//
// The leg says HELLO with its ticket from the ENet socket itself (so the relay binds the
// address ENet's datagrams come from), every 250 ms until answered or the dial window ends.
// A host's leg then says it again every few seconds, which keeps the relay's slot from
// going idle and tells the leg that the relay is still there. The relay's control datagrams
// never reach ENet.
#pragma once
#include <enet/enet.h>

#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace net {

class DatagramEndpoint;

class RelayLeg {
public:
    using Clock = std::chrono::steady_clock;
    enum class Role { Host, Player };
    enum class State {
        Dialing,  // saying HELLO
        Open,     // welcomed: datagrams flow
        Refused,  // the relay said no (refusal() says why)
        Closed,   // the relay closed the leg (close_reason() says why)
        Lost,     // no answer: within the dial window, or to kUnansweredLimit keep-alives once open
    };

    static constexpr auto kHelloEvery = std::chrono::milliseconds(250);
    static constexpr auto kDialWindow = std::chrono::seconds(8);  // a join has 10 s in all
    static constexpr auto kKeepAliveEvery = std::chrono::seconds(2);
    // A host's leg is lost when a keep-alive falls due with this many before it unanswered (6 s
    // of the host's own running): counted in keep-alives sent, not seconds, so that a host whose
    // frames stood still does not wake to call its relay gone before it has heard from it.
    static constexpr int kUnansweredLimit = 2;
    static constexpr size_t kHeldDatagrams = 4;                     // a player's, before the welcome
    static constexpr uint16_t kVirtualPort = 1;

    RelayLeg(Role role, const ENetAddress& relay, std::string ticket);

    Role role() const { return role_; }
    State state() const { return state_; }
    // The WELCOME status that refused the leg (relay::WelcomeStatus), when Refused.
    uint8_t refusal() const { return refusal_; }
    // The CLOSED reason (relay::CloseReason), when Closed.
    uint8_t close_reason() const { return close_reason_; }
    const ENetAddress& relay_address() const { return relay_; }
    // Starts dialing again with a fresh ticket, to the relay the room has now (a host whose
    // leg was closed or lost).
    void redial(const ENetAddress& relay, std::string ticket);

    // The address a relayed player's node id has on the host, and back.
    static ENetAddress virtual_address(uint16_t node_id);
    static bool is_virtual(const ENetAddress& a);

    // Bytes of ENet datagrams through the leg, and of what went on the wire for them (the
    // relay's framing included; the leg's own HELLOs are not counted).
    uint64_t enet_bytes() const { return enet_bytes_; }
    uint64_t wire_bytes() const { return wire_bytes_; }

    // ENet's socket calls, through the leg (datagram_socket.cpp).
    int send(DatagramEndpoint& e, const ENetAddress& to, const ENetBuffer* buffers, size_t count);
    int receive(DatagramEndpoint& e, ENetAddress& from, ENetBuffer* buffers, size_t count);

private:
    bool from_relay(const ENetAddress& a) const { return a.host == relay_.host && a.port == relay_.port; }
    void keep_up(DatagramEndpoint& e, Clock::time_point now);
    void say_hello(DatagramEndpoint& e, Clock::time_point now);
    void on_control(DatagramEndpoint& e, const uint8_t* data, size_t size, Clock::time_point now);
    void send_held(DatagramEndpoint& e);

    Role role_;
    ENetAddress relay_;
    std::string ticket_;
    State state_ = State::Dialing;
    uint8_t refusal_ = 0, close_reason_ = 0;
    Clock::time_point dial_started_, next_hello_{};
    int unanswered_ = 0;  // keep-alives sent since the relay was last heard
    std::deque<std::pair<ENetAddress, std::vector<uint8_t>>> held_;
    std::bitset<65536> nodes_seen_;  // a host's: which players' datagrams have come
    uint64_t enet_bytes_ = 0, wire_bytes_ = 0;
};

}  // namespace net
