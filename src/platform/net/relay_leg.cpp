#include "platform/net/relay_leg.h"

#include <array>
#include <cstring>
#include <span>

#include "platform/engine/log.h"
#include "platform/net/datagram_socket.h"
#include "platform/relay/relay_wire.h"

namespace net {

namespace {
constexpr uint32_t kVirtualNetwork = 0xF0000000u;  // 240.0.0.0/8

size_t total_size(const ENetBuffer* b, size_t n) {
    size_t total = 0;
    for (size_t i = 0; i < n; ++i) total += b[i].dataLength;
    return total;
}
}  // namespace

// The addresses of a host's relayed players.
ENetAddress RelayLeg::virtual_address(uint16_t node_id) {
    ENetAddress a{};
    a.host = ENET_HOST_TO_NET_32(kVirtualNetwork | node_id);
    a.port = kVirtualPort;
    return a;
}

bool RelayLeg::is_virtual(const ENetAddress& a) { return (ENET_NET_TO_HOST_32(a.host) & 0xFF000000u) == kVirtualNetwork; }

RelayLeg::RelayLeg(Role role, const ENetAddress& relay, std::string ticket)
    : role_(role), relay_(relay), ticket_(std::move(ticket)), dial_started_(Clock::now()) {}

void RelayLeg::redial(const ENetAddress& relay, std::string ticket) {
    relay_ = relay;
    ticket_ = std::move(ticket);
    state_ = State::Dialing;
    refusal_ = close_reason_ = 0;
    dial_started_ = Clock::now();
    next_hello_ = {};
}

// ------------------------------------------------------------------ ENet's calls

int RelayLeg::send(DatagramEndpoint& e, const ENetAddress& to, const ENetBuffer* buffers, size_t count) {
    const size_t size = total_size(buffers, count);
    if (role_ == Role::Host) {
        if (!is_virtual(to)) return e.send(to, buffers, count);  // a direct player
        // A relayed player: framed to the relay. While the leg is not open the datagram is
        // dropped as the network would; ENet sends again.
        if (state_ != State::Open) return int(size);
        std::array<uint8_t, relay::kHostFrameHeader> header{};
        relay::write_host_frame_header(uint16_t(ENET_NET_TO_HOST_32(to.host) & 0xFFFF), header.data());
        std::array<ENetBuffer, ENET_BUFFER_MAXIMUM + 1> framed{};
        if (count + 1 > framed.size()) return -1;
        framed[0].data = header.data();
        framed[0].dataLength = header.size();
        for (size_t i = 0; i < count; ++i) framed[i + 1] = buffers[i];
        int sent = e.send(relay_, framed.data(), count + 1);
        if (sent <= 0) return sent;
        enet_bytes_ += size;
        wire_bytes_ += size_t(sent);
        return int(size);
    }
    if (!from_relay(to)) return e.send(to, buffers, count);
    if (state_ == State::Open) {
        int sent = e.send(to, buffers, count);
        if (sent > 0) enet_bytes_ += size_t(sent), wire_bytes_ += size_t(sent);
        return sent;
    }
    if (state_ == State::Dialing) {
        // Kept until the welcome, so that ENet's connect does not wait for its first resend.
        std::vector<uint8_t> copy;
        copy.reserve(size);
        for (size_t i = 0; i < count; ++i) {
            auto* p = static_cast<const uint8_t*>(buffers[i].data);
            copy.insert(copy.end(), p, p + buffers[i].dataLength);
        }
        if (held_.size() >= kHeldDatagrams) held_.pop_front();
        held_.emplace_back(to, std::move(copy));
    }
    return int(size);
}

int RelayLeg::receive(DatagramEndpoint& e, ENetAddress& from, ENetBuffer* buffers, size_t count) {
    const auto now = Clock::now();
    if (count == 0) {
        keep_up(e, now);
        return -1;
    }
    // The relay's own datagrams are taken here; ENet gets the next one that is for it. The
    // leg's own talk comes once what had arrived is read (ENet reads until nothing is left):
    // a leg that has stood still hears the relay's answers before it judges its silence.
    for (int guard = 0; guard < 64; ++guard) {
        int got = e.receive(from, buffers, count);
        if (got <= 0) {
            keep_up(e, now);
            return got;
        }
        if (!from_relay(from)) return got;
        size_t size = size_t(got);
        if (size > buffers[0].dataLength) continue;  // spread over buffers: never ours (ENet gives one)
        auto* data = static_cast<uint8_t*>(buffers[0].data);
        std::span<const uint8_t> bytes(data, size);
        if (relay::is_control(bytes)) {
            on_control(e, data, size, now);
            continue;
        }
        if (state_ != State::Open) continue;
        unanswered_ = 0;
        if (role_ == Role::Player) {
            enet_bytes_ += size;
            wire_bytes_ += size;
            return got;
        }
        auto frame = relay::decode_host_frame(bytes);
        if (!frame) continue;
        from = virtual_address(frame->node_id);
        if (!nodes_seen_.test(frame->node_id)) {
            nodes_seen_.set(frame->node_id);
            log_info("Node {} reaches this host through the relay, as {}.{}.{}.{}", frame->node_id, 240, 0,
                     frame->node_id >> 8, frame->node_id & 0xFF);
        }
        size_t enet = frame->enet.size();
        std::memmove(data, data + relay::kHostFrameHeader, enet);
        enet_bytes_ += enet;
        wire_bytes_ += size;
        return int(enet);
    }
    keep_up(e, now);
    return 0;
}

// ------------------------------------------------------------------ the leg's own talk

void RelayLeg::keep_up(DatagramEndpoint& e, Clock::time_point now) {
    if ((state_ == State::Dialing || state_ == State::Open) && e.gone()) {  // a page's WebSocket closed
        state_ = State::Lost;
        held_.clear();
        return;
    }
    if (state_ == State::Dialing) {
        if (now - dial_started_ > kDialWindow) {
            state_ = State::Lost;
            held_.clear();
            return;
        }
        if (now >= next_hello_) {
            say_hello(e, now);
            next_hello_ = now + kHelloEvery;
        }
        return;
    }
    if (state_ != State::Open || role_ != Role::Host || now < next_hello_) return;
    if (unanswered_ >= kUnansweredLimit && !e.tells_when_gone()) {
        state_ = State::Lost;
        return;
    }
    say_hello(e, now);
    ++unanswered_;
    next_hello_ = now + kKeepAliveEvery;
}

void RelayLeg::say_hello(DatagramEndpoint& e, Clock::time_point) {
    auto hello = relay::encode_hello(ticket_);
    if (hello.empty()) {  // a ticket the relay could never take
        state_ = State::Refused;
        refusal_ = uint8_t(relay::WelcomeStatus::BadTicket);
        return;
    }
    ENetBuffer b{hello.data(), hello.size()};
    e.send(relay_, &b, 1);
}

void RelayLeg::on_control(DatagramEndpoint& e, const uint8_t* data, size_t size, Clock::time_point now) {
    auto c = relay::decode_control(std::span<const uint8_t>(data, size));
    if (!c) return;
    if (c->kind == relay::ControlKind::Welcome) {
        if (state_ == State::Open) {
            // The answer to a keep-alive. Once the ticket has expired the relay says so, but
            // keeps the slot it bound; either way it is still there.
            unanswered_ = 0;
            return;
        }
        if (state_ != State::Dialing) return;
        if (c->code == uint8_t(relay::WelcomeStatus::Ok)) {
            state_ = State::Open;
            unanswered_ = 0;
            next_hello_ = now + kKeepAliveEvery;
            send_held(e);
        } else if (c->code != uint8_t(relay::WelcomeStatus::RateLimited)) {  // that one passes: say it again
            state_ = State::Refused;
            refusal_ = c->code;
            held_.clear();
        }
        return;
    }
    if (c->kind == relay::ControlKind::Closed) {
        if (c->slot) return;  // to a host: one player is gone; ENet finds that out for itself
        if (state_ != State::Open && state_ != State::Dialing) return;
        state_ = State::Closed;
        close_reason_ = c->code;
        held_.clear();
    }
}

void RelayLeg::send_held(DatagramEndpoint& e) {
    for (auto& [to, bytes] : held_) {
        ENetBuffer b{bytes.data(), bytes.size()};
        if (e.send(to, &b, 1) > 0) enet_bytes_ += bytes.size(), wire_bytes_ += bytes.size();
    }
    held_.clear();
}

}  // namespace net

