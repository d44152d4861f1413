// The matchmaking service asks whether a host's game port can be reached from outside with a
// probe datagram ("TBP1" and 16 random bytes). The host's ENet socket sees it first and sends
// the same 20 bytes back to the sender from that socket, so the answer takes the path the
// players would take. A sender gets a few answers a second at most: the answer is as large as
// the question, but nobody may use a host to flood a third party that spoofs its address.
#pragma once
#include <cstdint>

typedef struct _ENetHost ENetHost;

namespace net {

inline constexpr int kProbeAnswersPerSecond = 4;  // per sender (address and port)
inline constexpr int kProbeSendersTracked = 256;  // senders remembered; more get no answer this second

// When the datagram `host` has just received is a probe, answers it (if the sender is under
// its share) and returns true: ENet must not read it. False for every other datagram.
bool answer_probe(ENetHost* host);

}  // namespace net
