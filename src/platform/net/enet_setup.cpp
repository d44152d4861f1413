#include "platform/net/enet_setup.h"

#include <enet/enet.h>
#include <enet/time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <span>

#include "platform/engine/log.h"
#include "platform/net/datagram_socket.h"
#include "platform/net/replication.h"
#include "platform/net/probe_answer.h"
#include "platform/net/protocol.h"

namespace net {

namespace {
// The sends of the read_then_send under way; they go the moment the first datagram is read.
thread_local const std::function<void()>* g_sends_before_acknowledgements = nullptr;

// Every host of ours looks at each datagram before ENet reads it: a reachability probe is
// answered and goes no further; the first ENet datagram of a read_then_send lets its sends go.
int ENET_CALLBACK look_first(ENetHost* host, ENetEvent*) {
    if (answer_probe(host)) return 1;  // ENet skips it
    if (auto* sends = g_sends_before_acknowledgements) {
        g_sends_before_acknowledgements = nullptr;
        (*sends)();
    }
    return 0;  // ENet reads the datagram as usual
}
}  // namespace

bool enet_ready() {
    static const bool ok = [] {
        if (enet_initialize() != 0) {
            log_error("The network library could not be initialised");
            return false;
        }
        std::atexit(enet_deinitialize);
        return true;
    }();
    return ok;
}

ENetHost* create_host(const ENetAddress* address, size_t peers, std::shared_ptr<RelayLeg> relay) {
    ENetHost* host = enet_host_create(address, peers, kChannelCount, 0, 0);
    if (!host) return nullptr;
    host->intercept = look_first;
    if (relay) attach_relay_leg(host->socket, std::move(relay));
    return host;
}

void limit_host(ENetHost* host, const Replication& s) {
    // ENet's own defaults (32 MiB each) let one peer make the host hold 64 MiB for it.
    size_t bytes = size_t(std::clamp(s.max_packet_bytes, 72 * 1024, 1024 * 1024));
    host->maximumPacketSize = bytes;
    host->maximumWaitingData = bytes;
}

void limit_peer(ENetPeer* peer, const Replication& s) {
    // A reliable packet (a ping at the least, every half a second) that stays unanswered for
    // the timeout ends the connection; ENet's defaults wait 5 to 30 s. The timeout counts the
    // time this process was running (enet_clock.cpp), not the seconds it stood still.
    uint32_t ms = uint32_t(std::clamp(s.peer_timeout, 1.0f, 30.0f) * 1000);
    enet_peer_ping_interval(peer, std::min<uint32_t>(500, ms / 4));
    enet_peer_timeout(peer, 8, ms / 2, ms);
}

void keep_unreliable_flowing(ENetPeer* peer) {
    // ENet holds back unreliable packets, dropping a share of them, when acknowledgements come
    // later than they did. A client's acknowledgements wait for its next datagram, so they
    // come a little late by design, and what goes unreliable (transforms, the clock) is a few hundred
    // bytes a tick, nothing to back off from: the share stays whole. Only once connected:
    // changed on a peer still connecting, it would fail ENet's handshake.
    if (peer && peer->state == ENET_PEER_STATE_CONNECTED)
        enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_ACCELERATION,
                                     0);
}

void leave(ENetHost* host, ENetPeer* peer) {
    if (!host || !peer) return;
    if (peer->state != ENET_PEER_STATE_CONNECTED) {
        enet_peer_disconnect_now(peer, kLeavingWord);
        return;
    }
    enet_peer_disconnect(peer, kLeavingWord);
    using Clock = std::chrono::steady_clock;
    auto end = Clock::now() + std::chrono::milliseconds(kLeaveWaitMs);
    ENetEvent e;
    for (int guard = 0; guard < 10000; ++guard) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        int got = enet_host_service(host, &e, enet_uint32(left));
        if (got < 0) break;
        if (got == 0) continue;
        if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
        if (e.type == ENET_EVENT_TYPE_DISCONNECT && e.peer == peer) return;
    }
    enet_peer_disconnect_now(peer, kLeavingWord);  // unanswered: one last unacknowledged word
}

void send_batched(ENetPeer* peer, uint8_t channel, const uint8_t* bytes, size_t size, uint32_t flags) {
    if (!peer || size == 0) return;
    if (channel >= peer->channelCount) channel = kReliableChannel;  // a peer that took one channel only
    std::span<const uint8_t> all(bytes, size);
    size_t start = 0, at = 0;
    auto send = [&](size_t end) {
        if (end <= start) return;
        ENetPacket* p = enet_packet_create(bytes + start, end - start, flags);
        if (p && enet_peer_send(peer, channel, p) != 0) enet_packet_destroy(p);
        start = end;
    };
    // Messages are whole here (we wrote them); cut before the one that would pass the size.
    while (at + kHeaderBytes <= size) {
        size_t len = kHeaderBytes + (size_t(all[at]) | size_t(all[at + 1]) << 8);
        if (at + len > size) break;
        if (at + len - start > kBatchBytes && at > start) send(at);
        at += len;
    }
    send(size);
}

void read_then_send(ENetHost* host, ENetPeer* peer, const std::function<void()>& queue_sends) {
    if (!host) return;
    // ENet pings a peer that has acknowledged nothing for its ping interval, in a datagram of
    // its own; half way there, the ping goes with these sends.
    std::function<void()> sends = [&] {
        queue_sends();
        if (peer && peer->state == ENET_PEER_STATE_CONNECTED && enet_list_empty(&peer->sentReliableCommands) &&
            ENET_TIME_DIFFERENCE(enet_time_get(), peer->lastReceiveTime) >= peer->pingInterval / 2)
            enet_peer_ping(peer);
    };
    // ENet's service sends what is queued, reads every waiting datagram (acknowledging each
    // one) and sends again. With nothing queued before it, the first send has nothing to
    // carry, and the sends queued while the first datagram is read leave with the
    // acknowledgements in the second. With no event to fill, the events wait in ENet's queue.
    g_sends_before_acknowledgements = &sends;
    host->intercept = look_first;
    enet_host_service(host, nullptr, 0);
    if (g_sends_before_acknowledgements) {  // nothing came this time
        g_sends_before_acknowledgements = nullptr;
        sends();
    }
    enet_host_flush(host);
}

}  // namespace net
