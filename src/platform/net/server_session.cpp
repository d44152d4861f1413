/*
 * Runs the server's side of the connection: it opens the ENet host, turns network events into
 * connections and messages, and sends what the replication code has queued. A frame begins with
 * begin_frame(), which receives and handles messages, and ends with end_frame(), which on a tick
 * collects states, transforms and calls and flushes them. Every client has an entry in
 * connections_ under its number; the host's own client is the entry without a peer and gets its
 * messages directly. Between the two, a connection's queue keeps reliable messages in order until
 * they are sent.
 */
#include "platform/net/server_session.h"

#include <enet/enet.h>

#include <algorithm>

#include "platform/engine/log.h"
#include "platform/net/client_session.h"
#include "platform/net/enet_setup.h"
#include "platform/net/net_component.h"
#include "platform/net/net_transform.h"
#include "platform/net/peer_log.h"

// Falls back to the default bounds when the configured ones are unusable. Reading and writing of
// positions both go through here, so the two use the same range.
net::Bounds ServerSession::bounds() const { return net::usable(m_.bounds) ? m_.bounds : net::Bounds{}; }

ServerSession::~ServerSession() { stop(); }

// ------------------------------------------------------------------ start and stop

bool ServerSession::start(uint16_t port, const std::string& bind_address, int scene) {
    if (!net::enet_ready()) return false;
    ENetAddress a{};
    if (enet_address_set_host(&a, bind_address.c_str()) != 0) {
        log_error("Cannot host on \"{}\": not an address", bind_address);
        return false;
    }
    a.port = port;
    // ENet turns away connections beyond its peer count before they cost anything.
    // One more than the places and the handshakes: a new connection always gets in far
    // enough to take a silent one's place.
    size_t peers = size_t(std::clamp(m_.max_clients, 1, 4000) + handshakes() + 1);
    host_ = net::create_host(&a, peers, m_.relay_leg);
    if (!host_) {
        log_error("Cannot host on {}:{}: the port is taken or not allowed", bind_address, port);
        return false;
    }
    net::limit_host(host_, m_);
    // The position in this list is what template_place() sends in place of a name. The player
    // template is appended when it is not registered as spawnable, so that it has a place as well.
    templates_.assign(m_.spawnable_.begin(), m_.spawnable_.end());
    if (!m_.player_template.empty() && !m_.spawnable_.count(m_.player_template))
        templates_.push_back(m_.player_template);
    // Read back from the host rather than taken from the argument: when port 0 is asked for, the
    // system picks the number.
    port_ = host_->address.port;
    active_ = true;
    next_object_ = 1;
    next_connection_ = 1;
    state_clock_ = 0;
    auto local = std::make_unique<Connection>();
    local->id = Replication::kLocalConnection;
    local->admission.welcomed = true;
    // The host's own client gets an entry that is welcomed from the start and never has a peer;
    // that missing peer is how the rest of the code recognises it.
    connections_[Replication::kLocalConnection] = std::move(local);
    log_info("Hosting on {}:{}", bind_address, port_);
    if (scene >= 0) return Engine::instance().load_scene(scene);  // the local client is ready once it has loaded
    // Without a scene to load, the current one is used, so what on_scene_loaded() would do is done
    // here: the keys first, because adopt_scene_objects() skips objects without one, then the
    // local client is made ready.
    m_.assign_scene_keys();
    adopt_scene_objects();
    connections_[Replication::kLocalConnection]->replica.ready = true;
    m_.client_->set_ready(true);
    local_player_wanted_ = m_.auto_add_player && !m_.player_template.empty();
    return true;
}

// Also run by the destructor. Without a host it just resets the fields, so a second call changes
// nothing.
void ServerSession::stop() {
    if (host_) {
        // Stopping is on purpose: every client is told the host left, not that it was lost.
        for (auto& [id, c] : connections_)
            if (c->peer) net::leave(host_, c->peer);
        // The leave messages are only queued until this flush; destroying the host first would
        // lose them. The destroy also frees the peers, so connections_ is cleared right after it.
        enet_host_flush(host_);
        enet_host_destroy(host_);
    }
    host_ = nullptr;
    connections_.clear();
    half_open_.clear();
    active_ = false;
    local_player_wanted_ = false;
    port_ = 0;
}

// Lists the remote clients; the host's own has no peer and is left out.
std::vector<uint32_t> ServerSession::connections() const {
    std::vector<uint32_t> v;
    for (auto& [id, c] : connections_)
        if (c->peer) v.push_back(id);
    return v;
}

ConnectionStats ServerSession::stats(uint32_t connection) const {
    auto* c = this->connection(connection);
    return c ? c->stats : ConnectionStats{};
}

// Returns null for an unknown number, which callers rely on to test whether a client is still
// there. The entries are held by pointer, so the result stays valid while others are added or
// removed.
ServerSession::Connection* ServerSession::connection(uint32_t id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}
const ServerSession::Connection* ServerSession::connection(uint32_t id) const {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

// ------------------------------------------------------------------ sending

void ServerSession::queue(Connection& c, const NetWriter& w) {
    if (w.size() == 0) return;
    m_.record(true, c.id, w.bytes());
    c.stats.bytes_sent += w.size();
    net::for_each_message(
        w.bytes(), [&](std::span<const uint8_t>) { ++c.stats.messages_sent; }, nullptr);
    // The host's own client is handed the bytes now, without waiting for flush().
    if (!c.peer) {
        m_.client_->deliver_local(w.bytes());
        return;
    }
    c.out.write_bytes(w.bytes());
}

// Sends each client's reliable queue, then its transform batches, and lets ENet transmit them
// together at the end.
void ServerSession::flush() {
    if (!host_) return;
    for (auto& [n, c] : connections_) {
        send_queue(*c);
        // A lost transform is never resent: the next one replaces it.
        for (auto& t : c->transforms)
            if (c->peer) net::send_batched(c->peer, net::kTransformChannel, t.data(), t.size(), 0);
        c->transforms.clear();
        if (c->admission.closing && c->peer) {
            // The "later" form lets ENet deliver the packets already queued before it disconnects,
            // so a refused client still gets the answer that tells it why.
            enet_peer_disconnect_later(c->peer, 0);
            c->admission.closing = false;
        }
    }
    enet_host_flush(host_);
}

// Empties the queue even when there is no peer to send to, so nothing old is left for a later
// flush.
void ServerSession::send_queue(Connection& c) {
    c.urgent = false;
    if (c.peer && c.out.size() > 0) {
        double now = Engine::instance().unscaled_time();
        // Adds the time each ballistic spawn spent waiting. One queued at 10.00 and sent at 10.03
        // gets 0.03 seconds more, so the client does not start the flight too far back.
        for (auto& f : c.flights)
            if (f.at + NetTransform::kFlownBytes <= c.out.size())
                NetTransform::add_flown(std::span(c.out.bytes()).subspan(f.at, NetTransform::kFlownBytes),
                                        now - f.queued);
        net::send_batched(c.peer, net::kReliableChannel, c.out.bytes().data(), c.out.size(),
                          ENET_PACKET_FLAG_RELIABLE);
    }
    c.out.clear();
    c.flights.clear();
}

void ServerSession::flush_urgent() {
    if (!host_) return;
    bool sent = false;
    for (auto& [n, c] : connections_) {
        if (!c->urgent) continue;
        // The whole queue, not the call alone: what waited for the tick goes first, so that
        // nothing is overtaken on the reliable channel.
        sent = sent || (c->peer && c->out.size() > 0);
        send_queue(*c);
    }
    if (sent) enet_host_flush(host_);
}

// ------------------------------------------------------------------ receiving

void ServerSession::service() {
    // The zero timeout makes this take what has arrived without waiting. The guard ends the loop
    // after 100000 events, so that a steady stream cannot hold up the frame.
    ENetEvent e;
    for (int guard = 0; host_ && guard < 100000 && enet_host_service(host_, &e, 0) > 0; ++guard) {
        switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            auto c = std::make_unique<Connection>();
            c->id = next_connection_++;
            c->peer = e.peer;
            c->admission.connected_at = PeerLog::Clock::now();
            c->admission.allowance.start(c->admission.connected_at, messages_per_second());
            c->admission.address = e.peer->address.host;
            // The peer stores the connection's number, not a pointer: once the connection is gone,
            // looking the number up gives null, where a pointer would dangle.
            e.peer->data = reinterpret_cast<void*>(uintptr_t(c->id));
            net::limit_peer(e.peer, m_);
            net::keep_unreliable_flowing(e.peer);
            log_info("Client {} connected", c->id);
            // Taken before the move. The object itself stays where it is when its unique_ptr goes
            // into the map, so the reference remains valid for admit().
            Connection& added = *c;
            connections_[c->id] = std::move(c);
            admit(added);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            uint32_t from = uint32_t(reinterpret_cast<uintptr_t>(e.peer->data));
            m_.receive(from, std::span<const uint8_t>(e.packet->data, e.packet->dataLength));
            // ENet gives a received packet to the receiver, who must destroy it; the span passed
            // above must not be used after this.
            enet_packet_destroy(e.packet);
            break;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            bool leaving = e.data == net::kLeavingWord;
            drop_connection(uint32_t(reinterpret_cast<uintptr_t>(e.peer->data)),
                            leaving ? "the player left the match" : "disconnected", leaving);
            break;
        }
        case ENET_EVENT_TYPE_NONE: break;
        }
        // Handling an event may have stopped the session, in which case the host and the
        // connections are gone.
        if (!active_) return;
    }
}

PeerLog* ServerSession::peer_log(uint32_t connection) {
    Connection* c = this->connection(connection);
    return c && c->peer ? &c->log : nullptr;
}

void ServerSession::receive(uint32_t from, std::span<const uint8_t> msg) {
    Connection* c = connection(from);
    if (!c || !c->peer) return;
    PeerLog::Scope scope(&c->log);
    // Messages over the allowance are dropped before they are recorded, counted or read, so a
    // flood costs little more than this check.
    if (!take_allowance(*c)) {
        net::fault(LogLevel::Warning, "Dropped messages from client {}: more than {} a second", c->id,
                   m_.max_messages_per_second);
        return;
    }
    m_.record(false, from, msg);
    c->stats.bytes_received += msg.size();
    ++c->stats.messages_received;
    message(*c, msg);
}

// The checks run from general to specific: a closing connection, the header, the welcome, then the
// type. Until it is welcomed, a client can get nothing through but its hello.
void ServerSession::message(Connection& c, std::span<const uint8_t> msg) {
    if (c.admission.closing) return;  // refused: nothing it says counts
    NetReader r(msg);
    net::MessageHeader h;
    std::string from = "client " + std::to_string(c.id);
    if (!net::read_header(r, h)) {
        net::fault(LogLevel::Error, "Dropped a message from {}: {}", from, r.error());
        return;
    }
    if (!c.admission.welcomed && h.type != net::HelloMsg::type) {
        net::fault(LogLevel::Error, "Dropped a {} message from {}: it has not been welcomed",
                   net::message_type_name(h.type), from);
        return;
    }
    if (h.type == net::kCommandMessage) return command(c, msg, from);
    if (h.type == net::kClientCallMessage) {
        net::fault(LogLevel::Error, "Dropped a client call from {}: client calls come only from the server", from);
        return;
    }
    // Decodes the message by its type and passes it to the matching handle() overload; the other
    // results say why it was not handled.
    switch (net::route<net::Sender::Client>(h.type, r, bounds(), [&](const auto& m) { handle(c, m); })) {
    case net::Routed::Handled: return;
    case net::Routed::Unreadable:
        net::fault(LogLevel::Error, "Dropped a {} message from {}: {}", net::message_type_name(h.type), from,
                   r.error());
        return;
    case net::Routed::NotFromThatSide:
        net::fault(LogLevel::Error, "Dropped a message of type {} from {}: not one a client sends", h.type, from);
        return;
    }
}

// Runs a client's command on an object after checking that the object exists and that the sender
// owns it; returning null from the lookup drops the command.
void ServerSession::command(Connection& c, std::span<const uint8_t> msg, const std::string& from) {
    // What the command makes concerns its sender (a shooter sees its hit land).
    commanding_ = c.id;
    net::dispatch_call(
        msg,
        [&](uint32_t object, const HandlerEntry& e) -> NetIdentity* {
            NetIdentity* id = m_.find(object);
            if (!id || !id->server_copy_) {
                net::fault(LogLevel::Warning, "Dropped {} from {}: object {} does not exist on the server", e.name,
                           from, object);
                return nullptr;
            }
            if (id->owner_ != int(c.id)) {
                net::fault(LogLevel::Warning, "Dropped {} from {}: it has no authority over object {}", e.name, from,
                           object);
                return nullptr;
            }
            return id;
        },
        from);
    // Reset when the command is done, or later calls would still be marked urgent for this client.
    commanding_ = kNobody;
}

// ------------------------------------------------------------------ frames and scenes

void ServerSession::on_scene_loaded() {
    adopt_scene_objects();
    int index = Engine::instance().active_scene_index();
    for (auto& [n, c] : connections_) {
        c->replica.has_player = false;
        if (!c->peer) {
            c->replica.ready = true;
            continue;
        }
        c->replica.ready = false;
        c->replica.held.clear();  // calls for the old scene's objects
        c->replica.latest.clear();
        if (!c->admission.welcomed) continue;
        NetWriter w;
        net::write(w, net::SceneMsg{index});
        queue(*c, w);
    }
    m_.client_->set_ready(true);
    // Only a wish is noted here; after_local_client() creates the player object later.
    local_player_wanted_ = m_.auto_add_player && !m_.player_template.empty();
}

void ServerSession::on_scene_unloading() {
    for (auto& [n, c] : connections_) c->replica.has_player = false;
}

// Receives first, so that what has already arrived is handled before silent connections are
// dropped.
void ServerSession::begin_frame() {
    service();
    drop_silent_connections();
    expire_kept();
}

void ServerSession::after_local_client() {
    if (!local_player_wanted_) return;
    // Cleared before the attempt, so a failed one is not repeated every frame.
    local_player_wanted_ = false;
    if (auto* c = connection(Replication::kLocalConnection)) add_player(*c);
}

// Works in ticks, not frames. Between ticks only urgent queues leave; on a tick the order matters,
// because the newest-value calls join the transform batches made just before, and flush() sends
// the lot.
void ServerSession::end_frame() {
    float dt = Engine::instance().unscaled_delta_time();
    state_clock_ += dt;
    float since = 0;
    if (!tick_.advance(dt, m_.tick_rate, since)) {
        // A call that concerns a player leaves now, in a datagram of its own, unless the
        // tick is due next frame: then it waits that frame and shares the tick's.
        if (!tick_.due_next(dt, m_.tick_rate)) flush_urgent();
        return;
    }
    float interval = m_.state_interval;
    // The small margin keeps rounding in the summed frame times from putting an update off by a
    // whole tick.
    bool state_due = state_clock_ + 1e-6 >= interval;
    if (state_due) {
        state_clock_ -= interval;
        // The remainder carries over so that the average rate holds: with an interval of 0.1, a
        // clock of 0.12 leaves 0.02. After a long frame, 0.35 would leave 0.25, which is set to 0
        // instead of causing a run of catch-up updates.
        if (state_clock_ > interval) state_clock_ = 0;
        send_state_updates();
    }
    send_transforms(since);
    if (state_due) send_latest_calls();  // a state-like call is a state: its newest, as often
    flush();
}
