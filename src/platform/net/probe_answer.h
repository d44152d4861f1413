// The matchmaking service asks whether a host's game port can be reached from outside with a
// probe datagram ("TBP1" and 16 random bytes). The host's ENet socket sees it first and sends
// the same 20 bytes back to the sender from that socket, so the answer takes the path the
// players would take. A sender gets a few answers a second at most: the answer is as large as
// the question, but nobody may use a host to flood a third party that spoofs its address.
#pragma once
#include <enet/enet.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

inline constexpr int kProbeAnswersPerSecond = 4;  // per sender (address and port)
inline constexpr int kProbeSendersTracked = 256;  // senders remembered; more get no answer this second

// When the datagram `host` has just received is a probe, answers it (if the sender is under
// its share) and returns true: ENet must not read it. False for every other datagram.
bool answer_probe(ENetHost* host);
// The same for a datagram read from `socket` by other means.
bool answer_probe(ENetSocket socket, const ENetAddress& from, const uint8_t* data, size_t size);

// A game port held from before its room is created until hosting binds it: the service
// probes the port while it creates the room, so something must answer there by then.
class HeldPort {
public:
    HeldPort() = default;
    ~HeldPort() { release(); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    // A free UDP port on `bind_address`, held open; 0 when there is none.
    uint16_t hold(const std::string& bind_address);
    // Answers the probes that have come (every frame while held); drops anything else.
    void answer_probes();
    // Lets the port go, for hosting to bind it.
    void release();

private:
    ENetSocket socket_ = ENET_SOCKET_NULL;
};

}  // namespace net
