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

bool answer_probe(ENetHost* host) {
    if (!host || !host->receivedData) return false;
    std::span<const uint8_t> d(host->receivedData, host->receivedDataLength);
    if (!relay::is_probe(d)) return false;
    const ENetAddress& from = host->receivedAddress;
    if (shares().allow(from.host, from.port, std::chrono::steady_clock::now())) {
        ENetBuffer b;
        b.data = host->receivedData;
        b.dataLength = host->receivedDataLength;
        enet_socket_send(host->socket, &from, &b, 1);
    }
    return true;
}

}  // namespace net
