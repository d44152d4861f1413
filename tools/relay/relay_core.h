// The relay's rooms and slots, independent of how a peer reached it (UDP or WebSocket).
//
// A room exists while its host is bound. A peer is bound to a slot (room, role, node id) by a
// HELLO with a valid ticket; from then on a player's datagrams go to its room's host only,
// framed with its node id, and the host's framed datagrams go to that node's player only.
// Every slot has its own rate, so a flooding slot is throttled and then kicked without
// slowing any other.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/relay/relay_wire.h"
#include "relay_counters.h"
#include "relay_limits.h"
#include "token_bucket.h"

namespace relay {

struct Slot;

// A peer's way back, owned by its transport. The core binds it to at most one slot.
class PeerLink {
public:
    // `counted_on_bind`: the per-address cap counts this link when it is bound (UDP); a
    // WebSocket connection is counted from its accept instead.
    PeerLink(std::string ip, std::string address, const char* transport, bool counted_on_bind)
        : ip_(std::move(ip)), address_(std::move(address)), transport_(transport), counted_on_bind_(counted_on_bind) {}
    virtual ~PeerLink() = default;
    // Best effort: a datagram that cannot go now is dropped (and counted by the caller).
    virtual bool send(Bytes datagram) = 0;
    // The core is done with this link (its slot is closed); a WebSocket connection closes.
    virtual void unbound() = 0;

    const std::string& ip() const { return ip_; }
    const std::string& address() const { return address_; }  // "ip:port": logs and ticket binding
    const char* transport() const { return transport_; }
    bool counted_on_bind() const { return counted_on_bind_; }
    Slot* slot = nullptr;

private:
    std::string ip_, address_;
    const char* transport_;
    bool counted_on_bind_;
};

struct Room;

struct Slot {
    Room* room = nullptr;
    char role = 'p';
    uint16_t node_id = 0;
    PeerLink* link = nullptr;
    std::string ticket_mac;  // which ticket bound it (a repeated HELLO with it is welcomed again)
    TokenBucket datagrams, bytes;
    double flood_score = 0;
    Clock::time_point flood_at{}, last_heard{};
};

struct Room {
    uint64_t network_id = 0;
    std::unique_ptr<Slot> host;
    std::unordered_map<uint16_t, std::unique_ptr<Slot>> players;
};

class RelayCore {
public:
    // `now_unix` gives the wall clock in seconds, for ticket expiry.
    RelayCore(RelayLimits limits, std::string secret, int64_t (*now_unix)());
    RelayCore(const RelayCore&) = delete;

    // A datagram from `link`. The bytes are writable and kHostFrameHeader bytes before `data`
    // belong to the caller's buffer too, so a player's datagram is framed in place.
    // A link left with no slot afterwards is the transport's to drop.
    void receive(PeerLink& link, uint8_t* data, size_t size, Clock::time_point now);
    // The transport lost this link (a WebSocket closed): its slot goes.
    void link_lost(PeerLink& link, const char* why);

    // Per-address connection cap: a WebSocket connection counts from accept to close.
    bool admit_connection(const std::string& ip);
    void release_connection(const std::string& ip);

    // Once a second or so: idle slots closed, spent tickets and HELLO budgets forgotten.
    void sweep(Clock::time_point now);
    // CLOSED 3 to every bound peer; every room goes.
    void shut_down();

    size_t rooms() const { return rooms_.size(); }
    size_t peers() const { return peers_; }
    Counters& counters() { return counters_; }
    const RelayLimits& limits() const { return limits_; }

private:
    struct TicketUse {
        std::string address;
        int64_t expires_unix = 0;
        int binds = 0;
    };

    void hello(PeerLink& link, std::string_view ticket, Clock::time_point now);
    void refuse(PeerLink& link, WelcomeStatus why);
    void from_player(Slot& slot, uint8_t* data, size_t size, Clock::time_point now);
    void from_host(Slot& slot, const uint8_t* data, size_t size, Clock::time_point now);
    bool within_rate(Slot& slot, size_t size, Clock::time_point now);
    Slot& bind(PeerLink& link, Room& room, char role, uint16_t node, std::string mac, Clock::time_point now);
    // A fresh slot starts with a full bucket; a host's rate follows its player count.
    void set_rates(Slot& slot, Clock::time_point now, bool fresh);
    // Closes one slot: `reason` (if any) to its peer; a host's room closes with it.
    void close_slot(Slot& slot, std::optional<CloseReason> reason, const char* why);
    void close_room(Room& room, CloseReason to_players, const char* why);
    void send(PeerLink& link, Bytes datagram);

    RelayLimits limits_;
    std::string secret_;
    int64_t (*now_unix_)();
    std::unordered_map<uint64_t, std::unique_ptr<Room>> rooms_;
    std::unordered_map<std::string, TicketUse> tickets_;         // by mac, until they expire
    std::unordered_map<std::string, int> connections_;           // per IP
    std::unordered_map<std::string, TokenBucket> hello_budget_;  // per IP
    size_t peers_ = 0;
    Counters counters_;
};

}  // namespace relay
