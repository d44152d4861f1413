#include "platform/net/server_session.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "platform/engine/log.h"
#include "platform/net/client_session.h"
#include "platform/net/enet_setup.h"
#include "platform/net/net_component.h"
#include "platform/net/net_convert.h"
#include "platform/net/net_transform.h"
#include "platform/net/peer_log.h"
#include "platform/net/relay_leg.h"

using net::from_net;
using net::to_net;

namespace {
// A rejoin token: 128 random bits, so that no client can guess another's.
net::RejoinToken new_token() {
    static std::random_device device;
    net::RejoinToken t;
    for (size_t i = 0; i < t.size(); i += 4) {
        uint32_t v = device();
        for (size_t k = 0; k < 4; ++k) t[i + k] = uint8_t(v >> (8 * k));
    }
    return t;
}
// Compares without stopping at the first difference, so the time taken says nothing.
bool same_token(const net::RejoinToken& a, const net::RejoinToken& b) {
    uint8_t diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= uint8_t(a[i] ^ b[i]);
    return diff == 0;
}
constexpr size_t kMaxHeldCalls = 512;
constexpr size_t kMaxHeldBytes = 256 * 1024;
constexpr size_t kTransformsPerMessage = 90;     // about 1 KB: one datagram, no fragments
constexpr size_t kUnreliablePacketBytes = 1200;  // what one unreliable datagram carries unfragmented
}  // namespace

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
    port_ = host_->address.port;
    active_ = true;
    next_object_ = 1;
    next_connection_ = 1;
    state_clock_ = 0;
    auto local = std::make_unique<Connection>();
    local->id = Replication::kLocalConnection;
    local->welcomed = true;
    connections_[Replication::kLocalConnection] = std::move(local);
    log_info("Hosting on {}:{}", bind_address, port_);
    if (scene >= 0) return Engine::instance().load_scene(scene);  // the local client is ready once it has loaded
    m_.assign_scene_keys();
    adopt_scene_objects();
    connections_[Replication::kLocalConnection]->ready = true;
    m_.client_->set_ready(true);
    local_player_wanted_ = m_.auto_add_player && !m_.player_template.empty();
    return true;
}

void ServerSession::stop() {
    if (host_) {
        // Stopping is on purpose: every client is told the host left, not that it was lost.
        for (auto& [id, c] : connections_)
            if (c->peer) net::leave(host_, c->peer);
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

std::vector<uint32_t> ServerSession::connections() const {
    std::vector<uint32_t> v;
    for (auto& [id, c] : connections_)
        if (c->peer) v.push_back(id);
    return v;
}

int ServerSession::handshakes() const { return std::clamp(m_.handshake_allowance, 1, 16); }

int ServerSession::places_taken() const {
    int kept = 0;
    for (auto& k : kept_) kept += k.player.get() != nullptr;
    return welcomed_clients() + kept;
}

ConnectionStats ServerSession::stats(uint32_t connection) const {
    auto* c = this->connection(connection);
    return c ? c->stats : ConnectionStats{};
}

ServerSession::Connection* ServerSession::connection(uint32_t id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}
const ServerSession::Connection* ServerSession::connection(uint32_t id) const {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

// ------------------------------------------------------------------ objects

bool ServerSession::spawn(SceneObject* object, const Template& from, int owner) {
    if (!from || !m_.is_spawnable(from.name())) {
        log_error("Spawn of {} refused: template \"{}\" is not registered as spawnable", object->name,
                  from ? from.name() : std::string());
        return false;
    }
    if (object->parent()) {
        log_error("Spawn of {} refused: only objects at the top of the scene can be spawned", object->name);
        return false;
    }
    NetIdentity* id = object->get_component<NetIdentity>();
    if (!id) {
        log_error("Spawn of {} refused: it has no NetIdentity", object->name);
        return false;
    }
    if (id->spawned()) {
        log_warning("Spawn of {} ignored: it is object {} already", object->name, id->net_id());
        return false;
    }
    if (owner != Replication::kNoOwner && !connection(uint32_t(owner))) {
        log_error("Spawn of {} refused: there is no client {}", object->name, owner);
        return false;
    }
    id->id_ = next_object_++;
    id->server_copy_ = true;
    id->owner_ = owner;
    id->template_ = from.name();
    m_.objects_[id->id_] = id->ref<NetIdentity>();
    for (auto* c : id->net_components()) c->clear_dirty_bits();  // the full state goes with the spawn
    for (auto& [n, c] : connections_)
        if (c->peer && c->ready) queue_spawn(*c, *id);
    client_start(*id);
    return true;
}

void ServerSession::add_player(Connection& c) {
    const std::string& player_template = m_.player_template;
    if (player_template.empty()) {
        net::fault(LogLevel::Warning, "Client {} asked for a player object, but no player template is set", c.id);
        return;
    }
    if (c.has_player) {
        net::fault(LogLevel::Warning, "Client {} asked for a second player object; it has one", c.id);
        return;
    }
    make_room_for(c);
    Template t;
    try {
        t = Template::find(player_template);
    } catch (const SceneLoadError& e) {
        log_error("No player object for client {}: {}", c.id, e.what());
        return;
    }
    StartPose pose = m_.next_start_position();
    bool local = c.id == Replication::kLocalConnection;
    NetIdentity::Preset p;
    // Taken now: the copy's creation steps may spawn objects of their own.
    p.id = next_object_++;
    p.server_copy = true;
    p.client_copy = local;
    p.local_player = local;
    p.owner = int(c.id);
    p.template_name = player_template;
    NetIdentity::preset_ = &p;
    SceneObject* obj = Engine::instance().instantiate(t, pose.position, pose.rotation);
    NetIdentity::preset_ = nullptr;
    if (!obj) return;
    NetIdentity* id = p.taken_by;
    if (!id || &id->object() != obj) {
        log_error("Player template \"{}\" has no NetIdentity on its root; no player object for client {}",
                  player_template, c.id);
        Engine::instance().destroy(obj);
        return;
    }
    id->player_ = true;
    c.has_player = true;
    m_.objects_[id->id_] = id->ref<NetIdentity>();
    for (auto* nc : id->net_components()) nc->clear_dirty_bits();
    for (auto& [n, other] : connections_)
        if (other->peer && other->ready) queue_spawn(*other, *id);
    client_start(*id);
}

void ServerSession::client_start(NetIdentity& id) {
    // The host's own client shares the server's objects: it gets them at once, not by message.
    id.client_copy_ = true;
    id.local_player_ = id.player_ && id.owner_ == int(Replication::kLocalConnection);
    for (auto* c : id.net_components()) c->on_client_start();
}

void ServerSession::adopt_scene_objects() {
    for (auto* id : Engine::instance().find_components<NetIdentity>(true)) {
        if (id->spawned() || id->scene_key_.empty()) continue;
        id->id_ = next_object_++;
        id->server_copy_ = true;
        id->owner_ = Replication::kNoOwner;
        m_.objects_[id->id_] = id->ref<NetIdentity>();
        for (auto* c : id->net_components()) c->clear_dirty_bits();
    }
    // Client starts after every identity is known, so that they can see each other.
    for (auto& [n, ref] : m_.objects_)
        if (auto* id = ref.get(); id && !id->client_copy_ && !id->scene_key_.empty()) client_start(*id);
}

void ServerSession::queue_spawn(Connection& c, NetIdentity& id) {
    std::vector<NetWriter> bufs;
    for (auto* comp : id.net_components()) {
        bufs.emplace_back();
        comp->write_state(bufs.back(), true);
        if (!bufs.back().ok()) {
            log_error("Spawn of object {} not sent to client {}: {}", id.id_, c.id, bufs.back().error());
            return;
        }
    }
    std::vector<std::span<const uint8_t>> states;
    for (auto& b : bufs) states.emplace_back(b.bytes());
    uint8_t flags = 0;
    if (id.owner_ == int(c.id)) flags |= net::kFlagAuthority;
    if (id.owner_ == int(c.id) && id.player_) flags |= net::kFlagLocalPlayer;
    NetWriter w;
    bool ok;
    if (!id.scene_key_.empty()) {
        ok = net::write(w, net::SpawnSceneMsg{id.id_, id.scene_key_, flags, states});
    } else {
        SceneObject& o = id.object();
        ok = net::write(w, net::SpawnMsg{id.id_, id.template_, to_net(o.position()), to_net(o.rotation()), flags, states},
                              bounds());
    }
    if (!ok) {
        log_error("Spawn of object {} not sent to client {}: {}", id.id_, c.id, w.error());
        return;
    }
    queue(c, w);
}

void ServerSession::send_world(Connection& c) {
    for (auto& [n, ref] : m_.objects_)
        if (auto* id = ref.get(); id && id->server_copy_) queue_spawn(c, *id);
}

void ServerSession::destroy(SceneObject* object) {
    NetIdentity* id = object->get_component<NetIdentity>();
    NetWriter w;
    net::write(w, net::DestroyMsg{id->id_});
    for (auto& [n, c] : connections_) {
        if (c->peer && c->ready) queue(*c, w);
        std::erase_if(c->latest, [&](const auto& call) { return call.first.first == id->id_; });
    }
    if (id->player_)
        if (auto* c = connection(uint32_t(id->owner_))) c->has_player = false;
    m_.objects_.erase(id->id_);
    Engine::instance().destroy(object);
}

void ServerSession::set_owner(SceneObject* object, int owner) {
    NetIdentity* id = object ? object->get_component<NetIdentity>() : nullptr;
    if (!active_ || !id || !id->server_copy_) {
        log_error("Owner of {} not changed: it is not an object of this server", object ? object->name : "nothing");
        return;
    }
    if (owner != Replication::kNoOwner && !connection(uint32_t(owner))) {
        log_error("Owner of {} not changed: there is no client {}", object->name, owner);
        return;
    }
    id->owner_ = owner;
    id->local_player_ = id->player_ && owner == int(Replication::kLocalConnection);
    for (auto& [n, c] : connections_) {
        if (!c->peer || !c->ready) continue;
        uint8_t flags = 0;
        if (owner == int(c->id)) flags |= net::kFlagAuthority;
        if (owner == int(c->id) && id->player_) flags |= net::kFlagLocalPlayer;
        NetWriter w;
        net::write(w, net::OwnerMsg{id->id_, flags});
        queue(*c, w);
    }
}

void ServerSession::teleport(SceneObject* object, Vec3 position, Quat rotation) {
    object->set_position_and_rotation(position, rotation);
    NetIdentity* id = object->get_component<NetIdentity>();
    if (!id || !id->server_copy_) return;
    // A client that drives it: its updates count again once they come from there.
    Connection* owner = id->owner_ == Replication::kNoOwner ? nullptr : connection(uint32_t(id->owner_));
    if (owner && owner->peer)
        if (auto* t = id->find_component<NetTransform>())
            t->moved_by_server(position, rotation, Engine::instance().unscaled_time());
    // Reliable, so that every copy goes there once, at once; a client still loading gets the
    // object where it now stands.
    NetWriter w;
    net::write(w, net::TransformMsg{id->id_, to_net(position), to_net(rotation)});
    for (auto& [n, c] : connections_)
        if (c->peer && c->ready) queue(*c, w);
}

void ServerSession::forget(NetIdentity& identity) {
    if (identity.server_copy_ && identity.player_)
        if (auto* c = connection(uint32_t(identity.owner_))) c->has_player = false;
}

// ------------------------------------------------------------------ sending

void ServerSession::send_client_call(NetIdentity& from, NetWriter& msg, const char* name, net::Delivery delivery) {
    if (!from.spawned() || !from.server_copy_) {
        log_warning("Client call {} not sent: {} has not been spawned by this server", name, from.object().name);
        return;
    }
    if (!net::finish_message(msg)) {
        log_error("Client call {} not sent: {}", name, msg.error());
        return;
    }
    for (auto& [n, c] : connections_) {
        if (delivery == net::Delivery::Latest && c->peer) {
            // A client still loading gets the newest value once it is ready.
            if (c->ready) c->latest[{from.id_, name}] = msg.bytes();
        } else if (c->ready) {
            queue(*c, msg);
            calls_waiting_ = calls_waiting_ || c->peer;
        } else if (c->welcomed && c->peer) {
            hold_call(*c, msg);  // it is loading the scene: the call waits for it
        }
    }
}

void ServerSession::send_latest_calls() {
    for (auto& [n, c] : connections_) {
        if (c->latest.empty()) continue;
        NetWriter w;
        for (auto& [key, bytes] : c->latest) w.write_bytes(bytes);
        c->latest.clear();
        m_.record(true, c->id, w.bytes());
        c->stats.bytes_sent += w.size();
        net::for_each_message(
            w.bytes(), [&c = c](std::span<const uint8_t>) { ++c->stats.messages_sent; }, nullptr);
        // With the tick's last batch of transforms when the two fit in one datagram.
        if (!c->transforms.empty() && c->transforms.back().size() + w.size() <= kUnreliablePacketBytes)
            c->transforms.back().insert(c->transforms.back().end(), w.bytes().begin(), w.bytes().end());
        else c->transforms.push_back(std::move(w.bytes()));
    }
}

void ServerSession::hold_call(Connection& c, const NetWriter& msg) {
    if (c.held.size() >= kMaxHeldCalls || c.held_bytes + msg.size() > kMaxHeldBytes) {
        PeerLog::Scope scope(&c.log);
        net::fault(LogLevel::Warning, "Client call not held for client {}: it has {} waiting while it loads", c.id,
                   c.held.size());
        return;
    }
    c.held.emplace_back(msg.bytes().begin(), msg.bytes().end());
    c.held_bytes += msg.size();
}

void ServerSession::release_held_calls(Connection& c) {
    auto held = std::move(c.held);
    c.held.clear();
    c.held_bytes = 0;
    for (auto& bytes : held) {
        NetWriter w;
        w.write_bytes(bytes);
        queue(c, w);
    }
}

void ServerSession::queue(Connection& c, const NetWriter& w) {
    if (w.size() == 0) return;
    m_.record(true, c.id, w.bytes());
    c.stats.bytes_sent += w.size();
    net::for_each_message(
        w.bytes(), [&](std::span<const uint8_t>) { ++c.stats.messages_sent; }, nullptr);
    if (!c.peer) {
        m_.client_->deliver_local(w.bytes());
        return;
    }
    c.out.write_bytes(w.bytes());
}

void ServerSession::send_state_updates() {
    bool anyone = false;
    for (auto& [n, c] : connections_) anyone = anyone || (c->peer && c->ready);
    for (auto& [n, ref] : m_.objects_) {
        NetIdentity* id = ref.get();
        if (!id || !id->server_copy_) continue;
        auto comps = id->net_components();
        std::vector<NetWriter> bufs;
        std::vector<uint32_t> index;
        bufs.reserve(comps.size());
        for (size_t i = 0; i < comps.size(); ++i) {
            if (comps[i]->dirty_bits() == 0) continue;
            NetWriter w;
            bool wrote = comps[i]->write_state(w, false);
            comps[i]->clear_dirty_bits();
            if (!w.ok()) {
                log_error("State of object {} component {} not sent: {}", id->id_, i, w.error());
                continue;
            }
            if (!wrote) continue;
            bufs.push_back(std::move(w));
            index.push_back(uint32_t(i));
        }
        if (bufs.empty() || !anyone) continue;
        net::StateMsg msg{id->id_, {}};
        for (size_t k = 0; k < bufs.size(); ++k) msg.entries.push_back({index[k], bufs[k].bytes()});
        NetWriter out;
        if (!net::write(out, msg)) {
            log_error("State of object {} not sent: {}", id->id_, out.error());
            continue;
        }
        for (auto& [cn, c] : connections_)
            if (c->peer && c->ready) queue(*c, out);
    }
}

void ServerSession::send_transforms(float dt) {
    // One batch a tick for every client: what the server drives and what came in from the
    // other clients since the last tick.
    struct Entry {
        net::TransformEntry entry;
        int owner;
    };
    std::vector<Entry> due;
    for (auto& [n, ref] : m_.objects_) {
        NetIdentity* id = ref.get();
        if (!id || !id->server_copy_) continue;
        auto* t = id->find_component<NetTransform>();
        if (!t) continue;
        net::TransformEntry e;
        if (id->has_authority()) {
            if (!t->update_due(dt)) continue;
            t->mark_sent();
            e = t->entry(id->id_);
        } else {
            Vec3 p;
            Quat r;
            float aim = 0;
            if (!t->take_relay(p, r, aim)) continue;
            e = {id->id_, t->yaw_only, to_net(p), to_net(r), t->has_aim(), aim};
        }
        due.push_back({e, id->owner_});
    }
    if (due.empty()) return;
    uint32_t now_ms = uint32_t(Engine::instance().unscaled_time() * 1000.0);
    for (auto& [cn, c] : connections_) {
        if (!c->peer || !c->ready) continue;
        net::TransformsMsg m{now_ms, {}};
        for (auto& d : due) {
            if (d.owner == int(c->id)) continue;  // its own tank it drives itself
            m.entries.push_back(d.entry);
            if (m.entries.size() == kTransformsPerMessage) {
                queue_transforms(*c, m);
                m.entries.clear();
            }
        }
        if (!m.entries.empty()) queue_transforms(*c, m);
    }
}

void ServerSession::queue_transforms(Connection& c, const net::TransformsMsg& m) {
    NetWriter w;
    if (!net::write(w, m, bounds())) return;
    m_.record(true, c.id, w.bytes());
    c.stats.bytes_sent += w.size();
    ++c.stats.messages_sent;
    c.transforms.push_back(std::move(w.bytes()));
}

void ServerSession::handle(Connection& c, const net::TransformsMsg& m) {
    double now = Engine::instance().unscaled_time();
    double at = c.clock.map(m.time_ms / 1000.0, now);
    for (auto& e : m.entries) {
        NetIdentity* id = m_.find(e.object);
        if (!id || !id->server_copy_) continue;  // destroyed here a moment ago
        if (id->owner_ != int(c.id)) {
            net::fault(LogLevel::Warning,
                       "Dropped a transform of object {} from client {}: it has no authority over it", e.object, c.id);
            continue;
        }
        apply_client_transform(c, *id, from_net(e.position), from_net(e.rotation), at,
                               e.has_aim ? std::optional<float>(e.aim) : std::nullopt);
    }
}

void ServerSession::apply_client_transform(Connection& c, NetIdentity& id, Vec3 p, Quat r, double time,
                                           std::optional<float> aim) {
    auto* t = id.find_component<NetTransform>();
    if (!t || t->ballistic) return;
    // Inside the map, and no faster than the object can go: a forged jump is cut short.
    net::Bounds b = bounds();
    Vec3 inside{std::clamp(p.x, b.low.x, b.high.x), std::clamp(p.y, b.low.y, b.high.y),
                std::clamp(p.z, b.low.z, b.high.z)};
    double now = Engine::instance().unscaled_time();
    Vec3 allowed = inside;
    if (!t->limit_move(allowed, now)) {
        // Those it sent before it heard of the move come for a moment; later ones go elsewhere.
        if (t->owner_overdue(now))
            net::fault(LogLevel::Warning,
                       "Dropped a transform of object {} from client {}: ({:.2f}, {:.2f}, {:.2f}) is not where the "
                       "server put it",
                       id.id_, c.id, p.x, p.y, p.z);
        return;
    }
    if (allowed != p)
        net::fault(LogLevel::Warning, "Clamped a transform of object {} from client {}: ({:.2f}, {:.2f}, {:.2f}) is {}",
                   id.id_, c.id, p.x, p.y, p.z, inside != p ? "outside the map" : "farther than it can move");
    t->receive(allowed, r, time, aim);
    t->hold_for_relay(allowed, r, aim ? *aim : t->aim_yaw());
}

void ServerSession::flush() {
    if (!host_) return;
    for (auto& [n, c] : connections_) {
        if (c->peer && c->out.size() > 0) {
            net::send_batched(c->peer, net::kReliableChannel, c->out.bytes().data(), c->out.size(),
                              ENET_PACKET_FLAG_RELIABLE);
            c->out.clear();
        }
        // A lost transform is never resent: the next one replaces it.
        for (auto& t : c->transforms)
            if (c->peer) net::send_batched(c->peer, net::kTransformChannel, t.data(), t.size(), 0);
        c->transforms.clear();
        if (c->closing && c->peer) {
            enet_peer_disconnect_later(c->peer, 0);
            c->closing = false;
        }
    }
    enet_host_flush(host_);
}

// ------------------------------------------------------------------ receiving

void ServerSession::service() {
    ENetEvent e;
    for (int guard = 0; host_ && guard < 100000 && enet_host_service(host_, &e, 0) > 0; ++guard) {
        switch (e.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            auto c = std::make_unique<Connection>();
            c->id = next_connection_++;
            c->peer = e.peer;
            c->connected_at = c->refilled_at = PeerLog::Clock::now();
            c->message_allowance = 2.0 * messages_per_second();
            c->address = e.peer->address.host;
            e.peer->data = reinterpret_cast<void*>(uintptr_t(c->id));
            net::limit_peer(e.peer, m_);
            net::keep_unreliable_flowing(e.peer);
            log_info("Client {} connected", c->id);
            Connection& added = *c;
            connections_[c->id] = std::move(c);
            admit(added);
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            uint32_t from = uint32_t(reinterpret_cast<uintptr_t>(e.peer->data));
            m_.receive(from, std::span<const uint8_t>(e.packet->data, e.packet->dataLength));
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

void ServerSession::message(Connection& c, std::span<const uint8_t> msg) {
    if (c.closing) return;  // refused: nothing it says counts
    NetReader r(msg);
    net::MessageHeader h;
    std::string from = "client " + std::to_string(c.id);
    if (!net::read_header(r, h)) {
        net::fault(LogLevel::Error, "Dropped a message from {}: {}", from, r.error());
        return;
    }
    if (!c.welcomed && h.type != net::HelloMsg::type) {
        net::fault(LogLevel::Error, "Dropped a {} message from {}: it has not been welcomed",
                   net::message_type_name(h.type), from);
        return;
    }
    if (h.type == net::kCommandMessage) return command(c, msg, from);
    if (h.type == net::kClientCallMessage) {
        net::fault(LogLevel::Error, "Dropped a client call from {}: client calls come only from the server", from);
        return;
    }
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

void ServerSession::command(Connection& c, std::span<const uint8_t> msg, const std::string& from) {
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
}

void ServerSession::handle(Connection& c, const net::HelloMsg& m) {
    if (!c.welcomed) accept_hello(c, m);
}

void ServerSession::handle(Connection& c, const net::ReadyMsg&) {
    if (c.ready) return;
    c.ready = true;
    send_world(c);
    release_held_calls(c);
}

void ServerSession::handle(Connection& c, const net::ResumeMsg& m) { resume(c, m.token); }

void ServerSession::handle(Connection& c, const net::AddPlayerMsg&) {
    if (c.resumed && c.has_player) return;  // it has its old one back
    if (!c.ready) {
        net::fault(LogLevel::Warning, "Client {} asked for a player object before it was ready", c.id);
        return;
    }
    add_player(c);
}

void ServerSession::handle(Connection& c, const net::TransformMsg& m) {
    NetIdentity* id = m_.find(m.object);
    if (!id || !id->server_copy_) return;  // destroyed here a moment ago
    if (id->owner_ != int(c.id)) {
        net::fault(LogLevel::Warning, "Dropped a transform of object {} from client {}: it has no authority over it",
                   m.object, c.id);
        return;
    }
    Vec3 p = from_net(m.position);
    if (!net::finite(p)) {
        net::fault(LogLevel::Error, "Dropped a transform of object {} from client {}: the position is not a number",
                   m.object, c.id);
        return;
    }
    apply_client_transform(c, *id, p, from_net(m.rotation), Engine::instance().unscaled_time());
}

int ServerSession::messages_per_second() const { return std::clamp(m_.max_messages_per_second, 20, 10000); }

bool ServerSession::take_allowance(Connection& c) {
    auto now = PeerLog::Clock::now();
    double rate = messages_per_second();
    c.message_allowance =
        std::min(2 * rate, c.message_allowance + rate * std::chrono::duration<double>(now - c.refilled_at).count());
    c.refilled_at = now;
    if (c.message_allowance < 1) return false;
    c.message_allowance -= 1;
    return true;
}

void ServerSession::drop_silent_connections() {
    auto now = PeerLog::Clock::now();
    auto limit = std::chrono::duration<double>(std::clamp(m_.hello_timeout, 0.2f, 30.0f));
    std::vector<uint32_t> silent;
    for (auto& [n, c] : connections_)
        if (c->peer && !c->welcomed && !c->closing && now - c->connected_at > limit) silent.push_back(n);
    for (uint32_t n : silent) evict(n, fmt::format("no hello within {} s", limit.count()).c_str());
    // Connects that never finished ENet's handshake: ENet would keep them for its own timeout.
    if (!host_) return;
    int reset = 0;
    for (size_t i = 0; i < host_->peerCount; ++i) {
        ENetPeer* p = &host_->peers[i];
        bool handshaking = p->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
                           p->state == ENET_PEER_STATE_CONNECTION_PENDING ||
                           p->state == ENET_PEER_STATE_CONNECTION_SUCCEEDED;
        auto it = half_open_.find(p);
        if (!handshaking) {
            if (it != half_open_.end()) half_open_.erase(it);
            continue;
        }
        if (it == half_open_.end() || it->second.connect_id != p->connectID) {
            half_open_[p] = {p->connectID, now};
            continue;
        }
        if (now - it->second.since <= limit) continue;
        enet_peer_reset(p);
        half_open_.erase(it);
        ++reset;
    }
    if (reset > 0) log_info("Let go of {} connections that did not finish connecting within {} s", reset, limit.count());
}

void ServerSession::evict(uint32_t id, const char* why) {
    Connection* c = connection(id);
    if (!c || !c->peer) return;
    enet_peer_disconnect_now(c->peer, 0);  // frees its place at once; ENet reports nothing more
    drop_connection(id, why);
}

bool ServerSession::admit(Connection& added) {
    // Not yet welcomed: still saying hello, or refused and closing. Either may give way.
    auto silent = [](const Connection& c) { return c.peer && !c.welcomed; };
    // One address's share. Players through the relay reach the host from virtual addresses
    // of their own; the relay holds each ticket to its own limits.
    ENetAddress from{};
    from.host = added.address;
    if (!net::RelayLeg::is_virtual(from)) {
        int same = 0;
        const Connection* oldest = nullptr;
        for (auto& [n, c] : connections_) {
            if (!c->peer || c->address != added.address) continue;
            ++same;
            if (c.get() != &added && silent(*c) && (!oldest || c->connected_at < oldest->connected_at))
                oldest = c.get();
        }
        if (same > std::clamp(m_.max_connections_per_address, 1, 64)) {
            if (!oldest) {
                net::fault(LogLevel::Warning, "Refused client {}: more than {} connections from its address",
                           added.id, m_.max_connections_per_address);
                NetWriter w;
                net::write(w, net::RefuseMsg{"too many connections from one address"});
                queue(added, w);
                added.closing = true;
                return false;
            }
            evict(oldest->id, "a newer connection from its address took its place");
        }
    }
    // The handshake allowance: the oldest silent connection of the address with the most
    // gives way, so that one address flooding connections only pushes out its own.
    for (int guard = 0; guard < 64; ++guard) {
        std::map<uint32_t, int> per_address;
        int waiting = 0;
        for (auto& [n, c] : connections_)
            if (silent(*c)) {
                ++waiting;
                ++per_address[c->address];
            }
        if (waiting <= handshakes()) return true;
        const Connection* oldest = nullptr;
        for (auto& [n, c] : connections_) {
            if (!silent(*c) || c.get() == &added) continue;
            if (!oldest || per_address[c->address] > per_address[oldest->address] ||
                (per_address[c->address] == per_address[oldest->address] && c->connected_at < oldest->connected_at))
                oldest = c.get();
        }
        if (!oldest) return true;
        evict(oldest->id, "a newer connection needed its place");
    }
    return true;
}

void ServerSession::make_room_for(const Connection& c) {
    if (c.resumed) return;
    while (places_taken() > std::max(m_.max_clients, 0) && !kept_.empty()) {
        Kept oldest = kept_.front();
        kept_.erase(kept_.begin());
        if (NetIdentity* id = oldest.player.get(); id && id->spawned()) {
            log_info("Player object {} stopped waiting for its client: client {} needs its place", id->id_, c.id);
            destroy(&id->object());
        }
    }
}

int ServerSession::welcomed_clients() const {
    int n = 0;
    for (auto& [id, c] : connections_) n += c->peer && c->welcomed;
    return n;
}

void ServerSession::accept_hello(Connection& c, const net::HelloMsg& m) {
    std::string reason;
    if (welcomed_clients() >= std::max(m_.max_clients, 0)) reason = "the room is full";
    else if (m.version != net::kProtocolVersion)
        reason = "protocol version " + std::to_string(m.version) + ", the server speaks " +
                 std::to_string(net::kProtocolVersion);
    else if (std::string diff = net::describe_class_difference(net::class_signatures(), m.classes, "server", "client");
             !diff.empty())
        reason = "networked classes differ: " + diff;
    NetWriter w;
    if (!reason.empty()) {
        log_error("Refused client {}: {}", c.id, reason);
        net::write(w, net::RefuseMsg{reason});
        queue(c, w);
        c.closing = true;
        return;
    }
    c.welcomed = true;
    c.token = new_token();
    net::write(w, net::WelcomeMsg{c.id});
    net::write(w, net::SessionMsg{c.token, bounds()});
    net::write(w, net::SceneMsg{Engine::instance().active_scene_index()});
    queue(c, w);
    log_info("Client {} joined", c.id);
    if (m_.on_client_joined) m_.on_client_joined(c.id);
}

void ServerSession::keep_for_rejoin(Connection& c, NetIdentity& player) {
    // No one drives it while it waits; the game's components on it keep their values.
    player.owner_ = Replication::kNoOwner;
    auto window = std::chrono::duration<double>(std::clamp(m_.rejoin_window, 0.0f, 600.0f));
    kept_.push_back({c.token, player.ref<NetIdentity>(),
                     PeerLog::Clock::now() + std::chrono::duration_cast<PeerLog::Clock::duration>(window)});
    log_info("Player object {} of client {} waits {} s for it to rejoin", player.id_, c.id, window.count());
}

void ServerSession::resume(Connection& c, const net::RejoinToken& token) {
    if (c.has_player || c.ready) {
        net::fault(LogLevel::Warning, "Dropped a resume from client {}: it already has a place in the match", c.id);
        return;
    }
    for (size_t i = 0; i < kept_.size(); ++i) {
        NetIdentity* id = kept_[i].player.get();
        if (!id || !same_token(kept_[i].token, token)) continue;
        kept_.erase(kept_.begin() + long(i));
        id->owner_ = int(c.id);
        c.has_player = true;
        c.resumed = true;
        log_info("Client {} rejoined as object {}", c.id, id->id_);
        return;
    }
    net::fault(LogLevel::Warning, "Dropped a resume from client {}: no player object waits for that token", c.id);
}

void ServerSession::expire_kept() {
    auto now = PeerLog::Clock::now();
    for (size_t i = 0; i < kept_.size();) {
        NetIdentity* id = kept_[i].player.get();
        if (id && now < kept_[i].until) {
            ++i;
            continue;
        }
        kept_.erase(kept_.begin() + long(i));
        if (id && id->spawned()) {
            log_info("Player object {} stopped waiting for its client", id->id_);
            destroy(&id->object());
        }
    }
}

void ServerSession::drop_connection(uint32_t conn, const std::string& why, bool leaving) {
    if (conn == Replication::kLocalConnection) return;
    auto it = connections_.find(conn);
    if (it == connections_.end()) return;
    bool was_welcomed = it->second->welcomed;
    std::vector<SceneObject*> owned;
    for (auto& [n, ref] : m_.objects_) {
        NetIdentity* id = ref.get();
        if (!id || id->owner_ != int(conn)) continue;
        if (id->player_ && was_welcomed && !leaving && m_.rejoin_window > 0) keep_for_rejoin(*it->second, *id);
        else owned.push_back(&id->object());
    }
    for (auto* o : owned) destroy(o);
    connections_.erase(conn);
    log_info("Client {} left: {}", conn, why);
    if (was_welcomed && m_.on_client_left) m_.on_client_left(conn);
}

// ------------------------------------------------------------------ frames and scenes

void ServerSession::on_scene_loaded() {
    adopt_scene_objects();
    int index = Engine::instance().active_scene_index();
    for (auto& [n, c] : connections_) {
        c->has_player = false;
        if (!c->peer) {
            c->ready = true;
            continue;
        }
        c->ready = false;
        c->held.clear();  // calls for the old scene's objects
        c->held_bytes = 0;
        c->latest.clear();
        if (!c->welcomed) continue;
        NetWriter w;
        net::write(w, net::SceneMsg{index});
        queue(*c, w);
    }
    m_.client_->set_ready(true);
    local_player_wanted_ = m_.auto_add_player && !m_.player_template.empty();
}

void ServerSession::on_scene_unloading() {
    for (auto& [n, c] : connections_) c->has_player = false;
}

void ServerSession::begin_frame() {
    service();
    drop_silent_connections();
    expire_kept();
}

void ServerSession::after_local_client() {
    if (!local_player_wanted_) return;
    local_player_wanted_ = false;
    if (auto* c = connection(Replication::kLocalConnection)) add_player(*c);
}

void ServerSession::end_frame() {
    float dt = Engine::instance().unscaled_delta_time();
    state_clock_ += dt;
    float since = 0;
    if (!tick_.advance(dt, m_.tick_rate, since)) {
        // A client call (a hit, a death, a respawn) shows on the players' screens as soon as it
        // can: it leaves at the end of the frame that made it, with what was queued before it.
        if (calls_waiting_) flush();
        calls_waiting_ = false;
        return;
    }
    calls_waiting_ = false;
    float interval = m_.state_interval;
    if (state_clock_ + 1e-6 >= interval) {
        state_clock_ -= interval;
        if (state_clock_ > interval) state_clock_ = 0;
        send_state_updates();
    }
    send_transforms(since);
    send_latest_calls();
    flush();
}
