#include "platform/net/client_session.h"

#include <enet/enet.h>

#include <algorithm>

#include "platform/engine/log.h"
#include "platform/net/enet_setup.h"
#include "platform/net/net_component.h"
#include "platform/net/net_convert.h"
#include "platform/net/net_transform.h"
#include "platform/net/peer_log.h"

using net::from_net;
using net::to_net;

ClientSession::~ClientSession() { stop(); }

// ------------------------------------------------------------------ start and stop

bool ClientSession::start(const std::string& address, uint16_t port) {
    if (!net::enet_ready()) return false;
    ENetAddress a{};
    if (enet_address_set_host(&a, address.c_str()) != 0) {
        log_error("Cannot connect to \"{}\": not an address", address);
        return false;
    }
    a.port = port;
    host_ = net::create_host(nullptr, 1, m_.relay_leg);
    if (!host_) {
        log_error("Cannot start a client: no socket");
        return false;
    }
    net::limit_host(host_, m_);
    server_peer_ = enet_host_connect(host_, &a, net::kChannelCount, 0);
    if (!server_peer_) {
        enet_host_destroy(host_);
        host_ = nullptr;
        log_error("Cannot connect to {}:{}", address, port);
        return false;
    }
    net::limit_peer(server_peer_, m_);
    std::string address_text = address + ":" + std::to_string(port);
    if (address_text != server_address_) has_token_ = false;  // a token is only good with its server
    server_address_ = address_text;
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

void ClientSession::start_local() {
    active_ = true;
    local_ = true;
    welcomed_ = true;
    ready_ = false;
    my_connection_ = Replication::kLocalConnection;
    stats_ = {};
}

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
    if (!net::finish_message(msg)) {
        log_error("Command {} not sent: {}", name, msg.error());
        return;
    }
    queue_pose(from);
    queue(msg);
}

void ClientSession::queue_pose(NetIdentity& from) {
    // The server runs a command where the sender's player saw its object when giving it (a
    // shell leaves the muzzle as it was): its pose goes first, in order with the command.
    auto* t = from.find_component<NetTransform>();
    if (!t || t->ballistic || !from.has_authority()) return;
    for (uint32_t id : posed_this_frame_)
        if (id == from.id_) return;
    posed_this_frame_.push_back(from.id_);
    net::TransformsMsg m{uint32_t(Engine::instance().unscaled_time() * 1000.0), {t->entry(from.id_)}};
    NetWriter w;
    if (net::write(w, m, bounds_)) queue(w);
}

void ClientSession::queue(const NetWriter& w) {
    if (w.size() == 0) return;
    m_.record(true, 0, w.bytes());
    stats_.bytes_sent += w.size();
    net::for_each_message(
        w.bytes(), [&](std::span<const uint8_t>) { ++stats_.messages_sent; }, nullptr);
    out_.write_bytes(w.bytes());
}

uint32_t ClientSession::pose_time_ms() const {
    // Sent at the start of a frame, the poses are those the last frame left.
    const Engine& e = Engine::instance();
    return uint32_t(std::max(0.0, e.unscaled_time() - e.unscaled_delta_time()) * 1000.0);
}

void ClientSession::send_transforms(float dt) {
    if (!welcomed_ || local_) return;
    net::TransformsMsg m{pose_time_ms(), {}};
    for (auto& [n, ref] : m_.objects_) {
        NetIdentity* id = ref.get();
        if (!id || !id->client_copy_ || !id->has_authority()) continue;
        auto* t = id->find_component<NetTransform>();
        if (!t || !t->update_due(dt)) continue;
        t->mark_sent();
        m.entries.push_back(t->entry(id->id_));
    }
    if (m.entries.empty()) return;
    NetWriter w;
    if (!net::write(w, m, bounds_)) return;
    m_.record(true, 0, w.bytes());
    stats_.bytes_sent += w.size();
    ++stats_.messages_sent;
    transforms_out_.push_back(std::move(w.bytes()));
}

void ClientSession::handle(const net::TransformsMsg& m) {
    if (local_) return;
    double at = clock_.map(m.time_ms / 1000.0, Engine::instance().unscaled_time());
    for (auto& e : m.entries) {
        NetIdentity* id = m_.find(e.object);
        if (!id || id->server_copy_ || id->has_authority()) continue;
        if (auto* t = id->find_component<NetTransform>())
            t->receive(from_net(e.position), from_net(e.rotation), at,
                       e.has_aim ? std::optional<float>(e.aim) : std::nullopt);
    }
}

void ClientSession::hand_over() {
    if (server_peer_ && server_peer_->state == ENET_PEER_STATE_CONNECTED) {
        if (out_.size() > 0)
            net::send_batched(server_peer_, net::kReliableChannel, out_.bytes().data(), out_.size(),
                              ENET_PACKET_FLAG_RELIABLE);
        for (auto& t : transforms_out_) net::send_batched(server_peer_, net::kTransformChannel, t.data(), t.size(), 0);
    }
    out_.clear();  // otherwise not sent: the link is going
    transforms_out_.clear();
}

void ClientSession::flush() {
    if (!host_) return;
    hand_over();
    enet_host_flush(host_);
}

// ------------------------------------------------------------------ receiving

void ClientSession::service() {
    ENetEvent e;
    for (int guard = 0; host_ && guard < 100000 && enet_host_service(host_, &e, 0) > 0; ++guard) {
        event(e);
        if (!active_) return;
    }
}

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
            queue(w);
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE:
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
    local_queue_.emplace_back(bytes.begin(), bytes.end());
}

void ClientSession::run_local_queue() {
    // Only what was queued before this call: a handler that sends again waits for the next run.
    auto batch = std::move(local_queue_);
    local_queue_.clear();
    for (auto& m : batch) {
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
    if (h.type == net::kClientCallMessage || h.type == net::kCommandMessage) return call(msg);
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
    welcomed_ = true;
    my_connection_ = m.connection;
    log_info("Connected to the server as client {}", m.connection);
    if (m_.on_connected) m_.on_connected();
}

void ClientSession::handle(const net::RefuseMsg& m) {
    if (local_) return;
    log_error("Refused by the server: {}", net::shown(m.reason));
    std::string reason = m.reason;
    m_.stop();
    if (m_.on_disconnected) m_.on_disconnected(reason);
}

void ClientSession::handle(const net::SceneMsg& m) {
    if (local_) return;
    server_scene_ = m.build_index;
    ready_ = false;
    scene_from_server_ = true;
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
    if (has_token_) {
        // Back after a drop: ask for the player object the last session had.
        NetWriter w;
        net::write(w, net::ResumeMsg{token_});
        queue(w);
    }
    token_ = m.token;
    has_token_ = true;
}

void ClientSession::handle(const net::DestroyMsg& m) {
    NetIdentity* id = m_.find(m.object);
    if (!id || id->server_copy_) return;
    m_.objects_.erase(m.object);
    Engine::instance().destroy(&id->object());
}

void ClientSession::handle(const net::StateMsg& m) {
    NetIdentity* id = m_.find(m.object);
    if (!id) {
        net::fault(LogLevel::Warning, "Dropped the state of object {}: no such object on this client", m.object);
        return;
    }
    if (id->server_copy_) return;  // the host's objects are the server's own
    auto comps = id->net_components();
    for (auto& e : m.entries) {
        if (e.component >= comps.size()) {
            net::fault(LogLevel::Error, "Dropped the state of object {}: it has no networked component {}", m.object,
                       e.component);
            continue;
        }
        NetReader sub(e.bytes);
        comps[e.component]->read_state(sub, false);
        if (!sub.finish())
            net::fault(LogLevel::Error, "Dropped the state of object {} component {}: {}", m.object, e.component,
                       sub.error());
    }
}

void ClientSession::handle(const net::OwnerMsg& m) {
    NetIdentity* id = m_.find(m.object);
    if (!id || id->server_copy_) return;
    id->local_player_ = m.flags & net::kFlagLocalPlayer;
    id->authority_ = m.flags & net::kFlagAuthority;
}

void ClientSession::handle(const net::TransformMsg& m) {
    NetIdentity* id = m_.find(m.object);
    if (!id || id->server_copy_) return;
    Vec3 p = from_net(m.position);
    if (!net::finite(p)) return;
    // The server put the object somewhere. The copy this client drives goes there, and its
    // next update says so; another copy goes there at once too.
    auto* t = id->find_component<NetTransform>();
    if (t && !id->has_authority()) t->jump_to(p, from_net(m.rotation), Engine::instance().unscaled_time());
    else id->object().set_position_and_rotation(p, from_net(m.rotation));
}

bool ClientSession::read_full_states(NetIdentity& id, const std::vector<std::span<const uint8_t>>& states,
                                     const char* what) {
    auto comps = id.net_components();
    if (comps.size() != states.size()) {
        net::fault(LogLevel::Error,
                   "Dropped the {} of object {}: it has {} networked components here and {} on the server", what,
                   id.id_, comps.size(), states.size());
        return false;
    }
    for (size_t i = 0; i < comps.size(); ++i) {
        NetReader sub(states[i]);
        comps[i]->read_state(sub, true);
        if (!sub.finish()) {
            net::fault(LogLevel::Error, "Dropped the {} of object {}: component {}: {}", what, id.id_, i, sub.error());
            return false;
        }
    }
    return true;
}

void ClientSession::handle(const net::SpawnMsg& m) {
    if (local_) return;
    if (!m_.is_spawnable(m.template_name)) {
        net::fault(LogLevel::Error,
                   "Dropped the spawn of object {}: template \"{}\" is not registered as spawnable here", m.object,
                   m.template_name);
        return;
    }
    if (m.object == 0 || m_.objects_.count(m.object)) {
        net::fault(LogLevel::Error, "Dropped the spawn of object {}: that identity number is taken", m.object);
        return;
    }
    Vec3 pos = from_net(m.position);
    if (!net::finite(pos)) {
        net::fault(LogLevel::Error, "Dropped the spawn of object {}: the position is not a number", m.object);
        return;
    }
    Template t;
    try {
        t = Template::find(m.template_name);
    } catch (const SceneLoadError& e) {
        net::fault(LogLevel::Error, "Dropped the spawn of object {}: {}", m.object, e.what());
        return;
    }
    NetIdentity::Preset p;
    p.id = m.object;
    p.client_copy = true;
    p.local_player = m.flags & net::kFlagLocalPlayer;
    p.authority = m.flags & net::kFlagAuthority;
    p.template_name = m.template_name;
    NetIdentity::preset_ = &p;
    SceneObject* obj = Engine::instance().instantiate(t, pos, from_net(m.rotation));
    NetIdentity::preset_ = nullptr;
    if (!obj) return;
    NetIdentity* id = p.taken_by;
    if (!id || &id->object() != obj) {
        net::fault(LogLevel::Error, "Dropped the spawn of object {}: template \"{}\" has no NetIdentity on its root",
                   m.object, m.template_name);
        Engine::instance().destroy(obj);
        return;
    }
    if (!read_full_states(*id, m.states, "spawn")) {
        id->id_ = 0;
        Engine::instance().destroy(obj);
        return;
    }
    m_.objects_[m.object] = id->ref<NetIdentity>();
    for (auto* c : id->net_components()) c->on_client_start();
}

void ClientSession::handle(const net::SpawnSceneMsg& m) {
    if (local_) return;
    if (m.object == 0 || m_.objects_.count(m.object)) {
        net::fault(LogLevel::Error, "Dropped the spawn of scene object {}: that identity number is taken", m.object);
        return;
    }
    NetIdentity* id = nullptr;
    for (auto* cand : Engine::instance().find_components<NetIdentity>(true))
        if (!cand->spawned() && cand->scene_key_ == m.scene_key) {
            id = cand;
            break;
        }
    if (!id) {
        net::fault(LogLevel::Warning, "Dropped the spawn of scene object {} ({}): it is not in this client's scene",
                   m.object, m.scene_key);
        return;
    }
    // Read before taking the number, so that a bad state leaves the object as it was.
    if (!read_full_states(*id, m.states, "spawn")) return;
    id->id_ = m.object;
    id->client_copy_ = true;
    id->local_player_ = m.flags & net::kFlagLocalPlayer;
    id->authority_ = m.flags & net::kFlagAuthority;
    m_.objects_[m.object] = id->ref<NetIdentity>();
    for (auto* c : id->net_components()) c->on_client_start();
}

void ClientSession::scene_ready() {
    ready_ = true;
    NetWriter w;
    net::write(w, net::ReadyMsg{});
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
    posed_this_frame_.clear();
    // What this frame made (commands, the handshake) leaves at its end, not on a later tick.
    if (out_.size() > 0 || !welcomed_) flush();
}
