/*
 * Echoes probe datagrams back to their sender, within a share per sender and second. Two sockets
 * lead here: a running ENet host's, through the overload that takes the host, and the one a
 * HeldPort keeps open and polls before hosting starts. Both end in the same answer_probe and draw
 * on one process-wide table guarded by a mutex. A HeldPort goes from hold() through repeated
 * answer_probes() to release(), which must come before hosting binds the port.
 */
#include "platform/net/probe_answer.h"

#include <enet/enet.h>

#include <array>
#include <chrono>
#include <mutex>
#include <span>

#include "platform/relay/relay_wire.h"

namespace net {

namespace {

// One window of a second per sender. A full table turns new senders away until a window ends,
// so a flood from many addresses costs a fixed table and no answers.
class ProbeShares {
public:
    bool allow(uint32_t address, uint16_t port, std::chrono::steady_clock::time_point now) {
        std::lock_guard lock(mutex_);
        Window* free = nullptr;
        // The whole table is searched before a free slot is taken, since the sender's own window
        // may lie further on; taking the first free one at once would give it a second share.
        for (Window& w : windows_) {
            bool over = now - w.start >= std::chrono::seconds(1);
            if (w.used && w.address == address && w.port == port) {
                if (over) w = {true, address, port, now, 0};
                return ++w.answers <= kProbeAnswersPerSecond;
            }
            if (!free && (!w.used || over)) free = &w;
        }
        if (!free) return false;
        *free = {true, address, port, now, 1};
        return true;
    }

private:
    struct Window {
        bool used = false;
        uint32_t address = 0;
        uint16_t port = 0;
        std::chrono::steady_clock::time_point start{};
        int answers = 0;
    };
    std::mutex mutex_;
    std::array<Window, kProbeSendersTracked> windows_{};
};

ProbeShares& shares() {
    static ProbeShares s;
    return s;
}

}  // namespace

bool answer_probe(ENetSocket socket, const ENetAddress& from, const uint8_t* data, size_t size) {
    if (!data || !relay::is_probe(std::span<const uint8_t>(data, size))) return false;
    if (shares().allow(from.host, from.port, std::chrono::steady_clock::now())) {
        ENetBuffer b;
        b.data = const_cast<uint8_t*>(data);
        b.dataLength = size;
        enet_socket_send(socket, &from, &b, 1);
    }
    // A probe over its share still counts as handled, so that ENet does not get to read it.
    return true;
}

bool answer_probe(ENetHost* host) {
    return host && answer_probe(host->socket, host->receivedAddress, host->receivedData, host->receivedDataLength);
}

uint16_t HeldPort::hold(const std::string& bind_address) {
    release();
    if (enet_initialize() != 0) return 0;  // idempotent; the replication layer also calls it
    ENetAddress a{};
    if (enet_address_set_host(&a, bind_address.c_str()) != 0) return 0;
    // Port 0 lets the system choose a free one, which enet_socket_get_address then reads back.
    a.port = 0;
    socket_ = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (socket_ == ENET_SOCKET_NULL) return 0;
    ENetAddress bound{};
    if (enet_socket_bind(socket_, &a) != 0 || enet_socket_get_address(socket_, &bound) != 0 ||
        enet_socket_set_option(socket_, ENET_SOCKOPT_NONBLOCK, 1) != 0) {
        release();
        return 0;
    }
    return bound.port;
}

void HeldPort::answer_probes() {
    if (socket_ == ENET_SOCKET_NULL) return;
    std::array<uint8_t, 1500> data{};
    // At most 64 datagrams a call, so a flood cannot keep the caller in this loop.
    for (int i = 0; i < 64; ++i) {
        ENetAddress from{};
        ENetBuffer b{data.data(), data.size()};
        int got = enet_socket_receive(socket_, &from, &b, 1);
        if (got <= 0) return;
        answer_probe(socket_, from, data.data(), size_t(got));
    }
}

void HeldPort::release() {
    if (socket_ != ENET_SOCKET_NULL) enet_socket_destroy(socket_);
    socket_ = ENET_SOCKET_NULL;
}

}  // namespace net
