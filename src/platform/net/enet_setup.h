// ENet's one-time set-up and the limits the layer puts on every ENet host and peer, shared
// by the two sessions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <enet/enet.h>
class Replication;

namespace net {

class RelayLeg;

// Calls, state, spawns and the handshake: reliable and in order.
inline constexpr uint8_t kReliableChannel = 0;
// Transforms: unreliable and sequenced; a late one is dropped, a lost one never resent.
inline constexpr uint8_t kTransformChannel = 1;
inline constexpr size_t kChannelCount = 2;
// Outgoing batches are cut into packets of about this size at message boundaries.
inline constexpr size_t kBatchBytes = 16 * 1024;
// The data word of a disconnect from a peer that stops on purpose ("LEAV"): its place need
// not wait for a rejoin. Any other word, or a timeout, is a lost link.
inline constexpr uint32_t kLeavingWord = 0x4C454156;
// How long a leaving peer waits for the other side to acknowledge (milliseconds).
inline constexpr uint32_t kLeaveWaitMs = 250;

// Initialises ENet once per process; false (after an error line) when it cannot.
bool enet_ready();
// An ENet host with our channels that answers reachability probes on its socket; bound to
// `address` (null: any port, for a client), its datagrams through `relay` when given (see
// relay_leg.h). Null when no socket could be had.
ENetHost* create_host(const ENetAddress* address, size_t peers, std::shared_ptr<RelayLeg> relay = nullptr);
// The largest packet and the most waiting data a peer of this host may have.
void limit_host(ENetHost* host, const Replication& settings);
// How soon a silent peer counts as gone.
void limit_peer(ENetPeer* peer, const Replication& settings);
// On a peer that has just connected: ENet sends every unreliable packet, never a share of
// them as it does when acknowledgements come late; the other end is told the same.
void keep_unreliable_flowing(ENetPeer* peer);
// Disconnects `peer` with kLeavingWord. A connected peer is asked reliably and `host` is
// serviced until the answer or kLeaveWaitMs, so that one lost datagram does not turn a
// deliberate leave into a lost link; what arrives meanwhile is dropped.
void leave(ENetHost* host, ENetPeer* peer);
// Sends `bytes` (whole messages) on a channel, cut into packets of about kBatchBytes.
void send_batched(ENetPeer* peer, uint8_t channel, const uint8_t* bytes, size_t size, uint32_t flags);
// A client's turn to talk: reads what has arrived on `host`, leaving its events
// for enet_host_check_events, and calls `queue_sends`, so that what it queues for `peer`
// leaves in the one datagram that also carries the acknowledgements of what was read, and
// the keep-alive ping when one is due. ENet acknowledges what it reads at once, before
// returning; a client that read and then sent would pay the transport's headers twice a
// tick. The sends are flushed either way.
void read_then_send(ENetHost* host, ENetPeer* peer, const std::function<void()>& queue_sends);

}  // namespace net
