/*
 * Runs the client's link to a server over ENet, or in local mode stands in for it on a host with
 * no socket at all. Received bytes pass through message(), which sends calls to their objects and
 * hands other messages to the handle overload for their type. Outgoing messages collect in out_
 * and poses in transforms_out_, until hand_over passes both to ENet. begin_frame sends due poses
 * and runs what came in; end_frame sends what the frame produced. Any handler may end the session,
 * so the loops check active_ and host_ after each event.
 */
#include "platform/net/client_session.h"

#include <enet/enet.h>

#include <algorithm>

#include "platform/engine/log.h"
#include "platform/net/enet_setup.h"
#include "platform/net/net_component.h"
#include "platform/net/peer_log.h"

ClientSession::~ClientSession() { stop(); }

// ------------------------------------------------------------------ start and stop

bool ClientSession::start(const std::string& address, uint16_t port) {
    if (!net::enet_ready()) return false;
    ENetAddress a{};
    // This also resolves host names, so it can block for as long as the lookup takes.
    if (enet_address_set_host(&a, address.c_str()) != 0) {
        log_error("Cannot connect to \"{}\": not an address", address);
        return false;
    }
    a.port = port;
    // No address to bind and room for one peer: this host connects out and has the server as its
    // single link.
    host_ = net::create_host(nullptr, 1, m_.relay_leg);
    if (!host_) {
        log_error("Cannot start a client: no socket");
        return false;
    }
    net::limit_host(host_, m_);
    // This only begins the connection. The result comes later as a CONNECT or DISCONNECT event, so
    // start() returning true doesn't mean that a server answered.
    server_peer_ = enet_host_connect(host_, &a, net::kChannelCount, 0);
    if (!server_peer_) {
        // Cleared as well as destroyed, since stop() destroys whatever host_ still points to.
        enet_host_destroy(host_);
        host_ = nullptr;
        log_error("Cannot connect to {}:{}", address, port);
        return false;
    }
    net::limit_peer(server_peer_, m_);
    std::string address_text = address + ":" + std::to_string(port);
    // The token outlives stop(), which lets a new start() to the same place resume. Addresses are
    // compared as text, so another port or another spelling of the same host drops it.
    if (address_text != server_address_) has_token_ = false;  // a token is only good with its server
    server_address_ = address_text;
    // This side's own bounds serve until the server's SessionMsg replaces them.
    bounds_ = m_.bounds;
    clock_.reset();
    active_ = true;
    local_ = false;
    welcomed_ = ready_ = false;
    scene_from_server_ = false;
    stats_ = {};
    log_info("Connecting to {}:{}", address, port);
    return true;
}

// No host is created and there is no handshake, so the session counts as welcomed at once.
// Messages come through deliver_local and run in begin_frame.
void ClientSession::start_local() {
    active_ = true;
    local_ = true;
    welcomed_ = true;
    ready_ = false;
    my_connection_ = Replication::kLocalConnection;
    stats_ = {};
}

// Can be called repeatedly: without a host only the queues and flags are reset. The farewell has
// to be given and flushed before the host is destroyed, because the peer's memory belongs to the
// host.
void ClientSession::stop() {
    if (host_) {
        // Stopping is always on purpose; a lost link never gets here with the peer connected.
        if (server_peer_) net::leave(host_, server_peer_);
        enet_host_flush(host_);
        enet_host_destroy(host_);
    }
    host_ = nullptr;
    server_peer_ = nullptr;
    local_queue_.clear();
    out_.clear();
    transforms_out_.clear();
    active_ = local_ = welcomed_ = ready_ = false;
    scene_from_server_ = false;
}

double ClientSession::round_trip() const {
    // ENet's smoothed figure starts high (half a second) and comes down slowly; the last one
    // measured is known after the handshake.
    if (!server_peer_ || !welcomed_) return 0.0;
    // ENet counts in milliseconds and this returns seconds: a smoothed 500 with a last measurement
    // of 40 gives 0.04.
    return std::min(server_peer_->roundTripTime, server_peer_->lastRoundTripTime) / 1000.0;
}

// ------------------------------------------------------------------ sending

void ClientSession::send_command(NetIdentity& from, NetWriter& msg, const char* name) {
    if (!active_) {
        log_warning("Command {} not sent: no client is active", name);
        return;
    }
    if (!from.spawned() || !from.client_copy_) {
        log_warning("Command {} not sent: {} has not been spawned on this client", name, from.object().name);
        return;
    }
    if (!from.is_local_player() && !from.has_authority()) {
        log_warning("Command {} not sent: object {} is neither this client's player object nor under its authority",
                    name, from.net_id());
        return;
    }
    if (local_) {
        // The host runs its commands at once in the sender; nothing is sent to itself.
        log_warning("Command {} not sent: the host runs commands directly", name);
        return;
    }
    if (!welcomed_) {
        log_warning("Command {} not sent: not connected to a server", name);
        return;
    }
    // The message is completed before the pose is queued, so a command that fails here sends no
    // pose either.
    if (!net::finish_message(msg)) {
        log_error("Command {} not sent: {}", name, msg.error());
        return;
    }
    queue_pose(from);
    queue(msg);
}

void ClientSession::queue(const NetWriter& w) {
    if (w.size() == 0) return;
    m_.record(true, 0, w.bytes());
    stats_.bytes_sent += w.size();
    // One writer may hold several messages, as in scene_ready, so they are counted one by one. The
    // figures count what is queued, even if the link goes before hand_over.
    net::for_each_message(
        w.bytes(), [&](std::span<const uint8_t>) { ++stats_.messages_sent; }, nullptr);
    out_.write_bytes(w.bytes());
}

void ClientSession::hand_over() {
    // Until the handshake is done, or once the link is closing, the peer takes no data and both
    // buffers are dropped.
    if (server_peer_ && server_peer_->state == ENET_PEER_STATE_CONNECTED) {
        if (out_.size() > 0)
            net::send_batched(server_peer_, net::kReliableChannel, out_.bytes().data(), out_.size(),
                              ENET_PACKET_FLAG_RELIABLE);
        // Flag 0 makes these packets unreliable: a lost pose is not sent again, as a newer one
        // follows. Each keeps its own packet, while out_ goes as one reliable batch.
        for (auto& t : transforms_out_) net::send_batched(server_peer_, net::kTransformChannel, t.data(), t.size(), 0);
    }
    out_.clear();  // otherwise not sent: the link is going
    transforms_out_.clear();
}

void ClientSession::flush() {
    if (!host_) return;
    hand_over();
    // Sends now; otherwise ENet would hold the packets until the host is next serviced.
    enet_host_flush(host_);
}

// ------------------------------------------------------------------ receiving

void ClientSession::service() {
    ENetEvent e;
    // A timeout of 0 never waits for the network. The guard bounds the work of one call, so a
    // flood of packets can't hold the frame forever, and host_ is tested again because an event
    // can destroy it.
    for (int guard = 0; host_ && guard < 100000 && enet_host_service(host_, &e, 0) > 0; ++guard) {
        event(e);
        if (!active_) return;
    }
}

// Unlike service(), this takes the events ENet has already read and doesn't touch the socket.
// begin_frame calls it after read_then_send has done the reading.
void ClientSession::dispatch() {
    ENetEvent e;
    for (int guard = 0; host_ && guard < 100000 && enet_host_check_events(host_, &e) > 0; ++guard) {
        event(e);
        if (!active_) return;
    }
}

void ClientSession::event(ENetEvent& e) {
    switch (e.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (e.peer == server_peer_) {
            net::keep_unreliable_flowing(server_peer_);
            net::HelloMsg h;
            h.classes = net::class_signatures();
            NetWriter w;
            net::write(w, h);
            // The hello is the first thing sent on a new link. It is only queued here and leaves
            // in end_frame, which flushes for as long as the client isn't welcomed.
            queue(w);
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        // The span points into the packet, which is destroyed on the next line, so whatever must
        // last longer has to be copied while handling it.
        m_.receive(0, std::span<const uint8_t>(e.packet->data, e.packet->dataLength));
        enet_packet_destroy(e.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        // A host that stops on purpose says so with the disconnect's data word.
        lost_server(e.data == net::kLeavingWord ? Replication::kServerLeft
                    : welcomed_                 ? Replication::kServerLost
                                                : Replication::kServerUnreachable);
        break;
    case ENET_EVENT_TYPE_NONE: break;
    }
}

void ClientSession::receive(std::span<const uint8_t> msg) {
    m_.record(false, 0, msg);
    stats_.bytes_received += msg.size();
    ++stats_.messages_received;
    message(msg);
}

void ClientSession::deliver_local(std::span<const uint8_t> bytes) {
    // The bytes are copied, since they run in a later begin_frame when the caller's buffer may be
    // gone.
    local_queue_.emplace_back(bytes.begin(), bytes.end());
}

void ClientSession::run_local_queue() {
    // Only what was queued before this call: a handler that sends again waits for the next run.
    auto batch = std::move(local_queue_);
    // A moved-from vector is valid but its contents are unspecified; clearing it makes sure the
    // queue starts empty.
    local_queue_.clear();
    for (auto& m : batch) {
        // A handler may have stopped the session; the rest of the batch is then dropped.
        if (!active_) return;
        m_.record(false, Replication::kLocalConnection, m);
        message(m);
    }
}

void ClientSession::message(std::span<const uint8_t> msg) {
    NetReader r(msg);
    net::MessageHeader h;
    if (!net::read_header(r, h)) {
        net::fault(LogLevel::Error, "Dropped a message from the server: {}", r.error());
        return;
    }
    // Calls get the whole message rather than the reader, which is already past the header.
    if (h.type == net::kClientCallMessage || h.type == net::kCommandMessage) return call(msg);
    // The type in the header picks the message struct, and the lambda's argument type then picks
    // the handle overload. The server's bounds apply to the decoding.
    switch (net::route<net::Sender::Server>(h.type, r, bounds_, [&](const auto& m) { handle(m); })) {
    case net::Routed::Handled: return;
    case net::Routed::Unreadable:
        net::fault(LogLevel::Error, "Dropped a {} message from the server: {}", net::message_type_name(h.type),
                   r.error());
        return;
    case net::Routed::NotFromThatSide:
        net::fault(LogLevel::Error, "Dropped a message of type {} from the server: not one a server sends", h.type);
        return;
    }
}

void ClientSession::call(std::span<const uint8_t> msg) {
    net::dispatch_call(
        msg,
        [&](uint32_t object, const HandlerEntry& e) -> NetIdentity* {
            NetIdentity* id = m_.find(object);
            if (!id || !id->client_copy_) {
                // A newest value comes unordered with the spawn and the destroy; the next replaces it.
                if (e.delivery != net::Delivery::Latest)
                    net::fault(LogLevel::Warning, "Dropped {} for object {}: no such object on this client", e.name,
                               object);
                return nullptr;
            }
            return id;
        },
        "the server");
}

void ClientSession::handle(const net::WelcomeMsg& m) {
    if (local_) return;
    // From here on begin_frame takes its regular path, and commands and poses may be sent.
    welcomed_ = true;
    my_connection_ = m.connection;
    log_info("Connected to the server as client {}", m.connection);
    if (m_.on_connected) m_.on_connected();
}

void ClientSession::handle(const net::RefuseMsg& m) {
    if (local_) return;
    log_error("Refused by the server: {}", net::shown(m.reason));
    // The callback comes after the stop and so finds the session ended; its text is copied first
    // so as not to depend on the message by then.
    std::string reason = m.reason;
    m_.stop();
    if (m_.on_disconnected) m_.on_disconnected(reason);
}

void ClientSession::handle(const net::SceneMsg& m) {
    if (local_) return;
    server_scene_ = m.build_index;
    ready_ = false;
    // Set before the load so that on_scene_loaded can tell this scene from one the game loads by
    // itself. It is withdrawn if the load can't start.
    scene_from_server_ = true;
    // A negative index means there is no scene to load, so no load will report back and the client
    // declares itself ready right away.
    if (m.build_index < 0) {
        Engine::instance().clear_scene();
        scene_from_server_ = false;
        scene_ready();
    } else if (!Engine::instance().load_scene(m.build_index)) {
        scene_from_server_ = false;
    }
}

void ClientSession::handle(const net::SessionMsg& m) {
    if (local_) return;
    bounds_ = m.bounds;
    templates_ = m.templates;
    if (has_token_) {
        // Back after a drop: ask for the player object the last session had.
        NetWriter w;
        // The old token must be sent before the new one overwrites it below. On a first connection
        // there is none, and nothing is asked for.
        net::write(w, net::ResumeMsg{token_});
        queue(w);
    }
    token_ = m.token;
    has_token_ = true;
}

void ClientSession::scene_ready() {
    ready_ = true;
    NetWriter w;
    net::write(w, net::ReadyMsg{});
    // Written after ReadyMsg into the same writer, so the server reads that the scene is ready
    // before it is asked for a player.
    if (m_.auto_add_player) net::write(w, net::AddPlayerMsg{});
    queue(w);
}

void ClientSession::lost_server(const std::string& reason) {
    if (reason == Replication::kServerLeft) log_info("Disconnected from the server: {}", reason);  // on purpose
    else log_error("Disconnected from the server: {}", reason);
    m_.stop();
    if (m_.on_disconnected) m_.on_disconnected(reason);
}

// ------------------------------------------------------------------ frames and scenes

void ClientSession::on_scene_loaded() {
    // Ready is reported once per server request, and only for the scene asked for. A different
    // scene finishing first leaves the flag set, and the client goes on waiting.
    if (!local_ && scene_from_server_ && Engine::instance().active_scene_index() == server_scene_) {
        scene_from_server_ = false;
        scene_ready();
    }
}

void ClientSession::begin_frame() {
    if (local_) {
        run_local_queue();
        return;
    }
    if (!host_) return;
    if (!welcomed_) {
        service();  // the handshake: everything at once
        return;
    }
    // Every frame the client takes in what came, and it runs in this frame. The transforms
    // that are due (each at its object's send rate) go with the acknowledgements of what was
    // read, in one datagram.
    send_transforms(Engine::instance().unscaled_delta_time());
    net::read_then_send(host_, server_peer_, [this] { hand_over(); });
    dispatch();
}

void ClientSession::end_frame() {
    // Lets each object send a fresh pose with its first command of the next frame.
    posed_this_frame_.clear();
    // What this frame made (commands, the handshake) leaves at its end, not on a later tick.
    if (out_.size() > 0 || !welcomed_) flush();
}
