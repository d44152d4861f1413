// A hand-driven client for tests and benchmarks: a real ENet peer on 127.0.0.1 that speaks
// the replication protocol message by message, so that a host in the same process can be
// driven and watched byte for byte without a second engine.
#pragma once
#include <enet/enet.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/datagram_socket.h"
#include "platform/net/enet_setup.h"
#include "platform/net/message_registry.h"
#include "platform/net/protocol.h"
#include "platform/net/wire.h"

class RawClient {
public:
    RawClient() { enet_initialize(); }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Connects to 127.0.0.1:port (through `relay` when given: port is then the relay's); `pump`
    // runs one frame of the host. Bounded by `max_frames`.
    bool connect(uint16_t port, const std::function<void()>& pump, int max_frames = 400,
                 std::shared_ptr<net::RelayLeg> relay = nullptr) {
        host_ = net::create_host(nullptr, 1, std::move(relay));
        if (!host_) return false;
        ENetAddress a{};
        enet_address_set_host(&a, "127.0.0.1");
        a.port = port;
        peer_ = enet_host_connect(host_, &a, 2, 0);
        if (!peer_) return false;
        return wait(
            pump, [&] { return connected_; }, max_frames);
    }

    void close() { disconnect(0); }

    // Stops on purpose, as a player leaving the match: the disconnect says so.
    void leave() { disconnect(net::kLeavingWord); }

    void disconnect(uint32_t word) {
        if (host_) {
            if (peer_ && connected_) {
                enet_peer_disconnect_now(peer_, word);
                enet_host_flush(host_);
            }
            enet_host_destroy(host_);
        }
        host_ = nullptr;
        peer_ = nullptr;
        connected_ = false;
        pending_.clear();
    }

    // Connects without waiting for the answer (a connection that never says hello).
    bool open(uint16_t port) {
        host_ = enet_host_create(nullptr, 1, 2, 0, 0);
        if (!host_) return false;
        ENetAddress a{};
        enet_address_set_host(&a, "127.0.0.1");
        a.port = port;
        peer_ = enet_host_connect(host_, &a, 2, 0);
        return peer_ != nullptr;
    }
    bool is_connected() const { return connected_; }

    // Goes silent without a word, as a phone that lost its signal: the server hears nothing more.
    void vanish() {
        if (host_) enet_host_destroy(host_);
        host_ = nullptr;
        peer_ = nullptr;
        connected_ = false;
        pending_.clear();
    }

    // Sends the bytes (one or more finished messages) at once, reliably on channel 0, or
    // unreliable and sequenced on the transform channel (1).
    void send(const std::vector<uint8_t>& bytes, uint8_t channel = 0) {
        if (!peer_ || bytes.empty()) return;
        ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(peer_, channel, p) != 0) enet_packet_destroy(p);
        enet_host_flush(host_);
        bytes_sent += bytes.size();
    }
    void send(const NetWriter& w, uint8_t channel = 0) { send(w.bytes(), channel); }
    // Queues without sending, so that what a tick queued leaves in one datagram at flush()
    // or tick().
    void queue(const NetWriter& w, uint8_t channel = 0) {
        if (!peer_ || w.size() == 0) return;
        pending_.push_back({channel, w.bytes()});
        bytes_sent += w.size();
    }
    void flush() {
        hand_over();
        if (host_) enet_host_flush(host_);
    }
    // As the game's client on its network tick: reads what came, sends what was queued in
    // the datagram that carries the acknowledgements, then takes in what was read.
    void tick() {
        if (!host_) return;
        net::read_then_send(host_, peer_, [this] { hand_over(); });
        ENetEvent e;
        while (host_ && enet_host_check_events(host_, &e) > 0) take(e);
    }

    void hello(std::vector<net::ClassSignature> classes = net::class_signatures(),
               uint16_t version = net::kProtocolVersion) {
        NetWriter w;
        net::write(w, net::HelloMsg{version, std::move(classes)});
        send(w);
    }
    void ready_and_add_player(bool add_player = true) {
        NetWriter w;
        net::write(w, net::ReadyMsg{});
        if (add_player) net::write(w, net::AddPlayerMsg{});
        send(w);
    }

    // Takes in what has arrived; every whole message goes to `received` and to `on_message`.
    void poll() {
        ENetEvent e;
        while (host_ && enet_host_service(host_, &e, 0) > 0) take(e);
    }

    // Runs host frames and polls until `done` holds; false when `max_frames` ran out.
    bool wait(const std::function<void()>& pump, const std::function<bool()>& done, int max_frames = 400) {
        for (int i = 0; i < max_frames; ++i) {
            poll();
            if (done()) return true;
            pump();
            if (host_) enet_host_service(host_, nullptr, 1);  // lets the socket settle without spinning
        }
        poll();
        return done();
    }

    // The received messages of one type (header included).
    std::vector<std::vector<uint8_t>> of_type(uint16_t type) const {
        std::vector<std::vector<uint8_t>> out;
        for (auto& m : received)
            if (m.size() >= 4 && uint16_t(m[2] | (m[3] << 8)) == type) out.push_back(m);
        return out;
    }
    static uint16_t type_of(const std::vector<uint8_t>& m) { return m.size() >= 4 ? uint16_t(m[2] | (m[3] << 8)) : 0; }
    // The body of a message (after the header), for the protocol readers.
    static NetReader body(const std::vector<uint8_t>& m) {
        return NetReader(std::span<const uint8_t>(m), net::kHeaderBytes);
    }

    // Everything the transport took in, its own headers and acknowledgements included.
    uint64_t transport_bytes_received() const { return wire().bytes_received; }
    // The datagrams on the link, each with its IPv4 and UDP headers (20 + 8 bytes): what
    // came and what this client sent, an acknowledgement that rode in a later datagram
    // counted in that one.
    static constexpr uint64_t kUdpIpHeaderBytes = 28;
    uint64_t link_bytes_received() const {
        net::WireCount w = wire();
        return w.bytes_received + kUdpIpHeaderBytes * w.datagrams_received;
    }
    uint64_t link_bytes_sent() const {
        net::WireCount w = wire();
        return w.bytes_sent + kUdpIpHeaderBytes * w.datagrams_sent;
    }
    uint64_t datagrams_sent() const { return wire().datagrams_sent; }
    uint64_t datagrams_received() const { return wire().datagrams_received; }

    // The server's session message, once it came: its bounds place the positions of
    // transforms and spawns, and its table names the templates of spawns.
    net::SessionMsg session;
    std::string template_of(const net::SpawnMsg& s) const {
        if (s.template_index == 0) return s.template_name;
        return s.template_index <= session.templates.size() ? session.templates[s.template_index - 1] : std::string();
    }

    std::vector<std::vector<uint8_t>> received;
    std::function<void(const std::vector<uint8_t>&)> on_message;
    bool disconnected = false;
    uint64_t bytes_sent = 0, bytes_received = 0;

private:
    struct Pending {
        uint8_t channel;
        std::vector<uint8_t> bytes;
    };
    void hand_over() {
        for (auto& p : pending_) {
            if (!peer_) break;
            ENetPacket* packet =
                enet_packet_create(p.bytes.data(), p.bytes.size(), p.channel == 0 ? ENET_PACKET_FLAG_RELIABLE : 0);
            if (enet_peer_send(peer_, p.channel, packet) != 0) enet_packet_destroy(packet);
        }
        pending_.clear();
    }
    net::WireCount wire() const { return host_ ? net::wire_count(host_->socket) : net::WireCount{}; }
    void take(ENetEvent& e) {
        if (e.type == ENET_EVENT_TYPE_CONNECT) connected_ = true;
        if (e.type == ENET_EVENT_TYPE_DISCONNECT) {
            connected_ = false;
            disconnected = true;
        }
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
            bytes_received += e.packet->dataLength;
            net::for_each_message(
                std::span<const uint8_t>(e.packet->data, e.packet->dataLength),
                [&](std::span<const uint8_t> m) {
                    received.emplace_back(m.begin(), m.end());
                    if (type_of(received.back()) == net::SessionMsg::type) {
                        NetReader r = body(received.back());
                        net::read(r, session);
                    }
                    if (on_message) on_message(received.back());
                },
                nullptr);
            enet_packet_destroy(e.packet);
        }
    }

    std::vector<Pending> pending_;
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false;
};
