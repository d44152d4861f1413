// One client as the server holds it, in the parts the server's files look after: its link
// (what goes out at the end of the frame and what it has cost), what admission knows of it
// (server_admission.cpp) and what replication keeps for it (server_replication.cpp). The
// host's own client is one too, with no peer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/ref.h"
#include "platform/net/peer_clock.h"
#include "platform/net/peer_log.h"
#include "platform/net/protocol.h"
#include "platform/net/replication.h"

typedef struct _ENetPeer ENetPeer;
class NetIdentity;

namespace net {

// Messages a client may still send now: refilled at `rate` a second, up to two seconds' worth.
class MessageAllowance {
public:
    void start(PeerLog::Clock::time_point now, double rate) {
        left_ = 2 * rate;
        refilled_at_ = now;
    }
    // Takes one message; false when none is left.
    bool take(PeerLog::Clock::time_point now, double rate);

private:
    double left_ = 0;
    PeerLog::Clock::time_point refilled_at_{};
};

// Client calls that came while the client was loading a scene, in order, up to a bound.
class HeldCalls {
public:
    static constexpr size_t kMaxCalls = 512;
    static constexpr size_t kMaxBytes = 256 * 1024;
    // False, holding nothing, when the bound is reached.
    bool hold(std::span<const uint8_t> call);
    std::vector<std::vector<uint8_t>> take();
    void clear() { take(); }
    size_t size() const { return calls_.size(); }

private:
    std::vector<std::vector<uint8_t>> calls_;
    size_t bytes_ = 0;
};

// Player objects of dropped clients, each waiting for the client with its token to rejoin.
class RejoinStore {
public:
    void keep(const RejoinToken& token, NetIdentity& player, PeerLog::Clock::time_point until);
    // The player object waiting for this token, no longer waiting; null when none does.
    NetIdentity* take(const RejoinToken& token);
    // The objects whose wait is over at `now`, no longer waiting.
    std::vector<NetIdentity*> expire(PeerLog::Clock::time_point now);
    // The object that has waited longest, no longer waiting; null when none waits.
    NetIdentity* take_oldest();
    int waiting() const;
    bool empty() const { return kept_.empty(); }

private:
    struct Kept {
        RejoinToken token;
        Ref<NetIdentity> player;
        PeerLog::Clock::time_point until;
    };
    std::vector<Kept> kept_;
};

}  // namespace net

struct ServerConnection {
    uint32_t id = 0;
    ENetPeer* peer = nullptr;  // null for the host's own client

    NetWriter out;
    // A call that concerns this client waits in `out`: it all leaves at the end of the frame,
    // in order, rather than on the next tick.
    bool urgent = false;
    // Ballistic spawns waiting in `out`: where their milliseconds flown stand, and since when.
    struct Flight {
        size_t at = 0;
        double queued = 0;
    };
    std::vector<Flight> flights;
    std::vector<std::vector<uint8_t>> transforms;  // this frame's, one unreliable packet each
    ConnectionStats stats;
    PeerLog log;

    struct Admission {
        bool welcomed = false;
        bool closing = false;  // refused: it goes once what it was told is sent
        net::RejoinToken token{};
        bool resumed = false;  // it got a kept player object back
        PeerLog::Clock::time_point connected_at{};
        uint32_t address = 0;  // the peer's IPv4 address, as ENet holds it
        net::MessageAllowance allowance;
    } admission;

    struct Replica {
        bool ready = false;  // it has loaded the scene and has the world
        bool has_player = false;
        // The newest of each state-like client call since the last tick, by object and name.
        std::map<std::pair<uint32_t, std::string>, std::vector<uint8_t>> latest;
        net::HeldCalls held;
        net::PeerClock clock;
    } replica;
};
