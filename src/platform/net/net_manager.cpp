/*
 * Runs this process's network role, host or client, over ENet, and keeps the connections and the
 * table of networked objects. begin_frame drains the socket, then the host's local queue, into
 * server_message and client_message. end_frame collects state and transforms, and flush hands the
 * queued bytes to ENet. A remote client says hello, is welcomed and told the scene, loads it and
 * reports ready; from then on it receives the world and its changes. The scene hooks must run
 * around each load, because they number the scene's objects and restart the ready exchange.
 */
#include "platform/net/net_manager.h"

#include <enet/enet.h>

#include <cstdio>
#include <cstdlib>

#include "platform/engine/log.h"
#include "platform/net/net_component.h"
#include "platform/net/net_start_position.h"
#include "platform/net/net_transform.h"

namespace {

// Set by the first manager constructed and cleared by that manager's destructor. A later manager
// does not replace it, and destroying that later one leaves it alone.
NetManager* g_current = nullptr;

// The static initialiser runs once per process, so a failed initialisation is remembered and later
// starts fail without trying again. The matching shutdown is left to process exit, so stopping and
// restarting a role does not touch the library itself.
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

net::NetVec3 to_net(Vec3 v) { return {v.x, v.y, v.z}; }
net::NetQuat to_net(Quat q) { return {q.x, q.y, q.z, q.w}; }
Vec3 from_net(net::NetVec3 v) { return {v.x, v.y, v.z}; }
// glm takes w first, while the wire type lists it last. The result is scaled to unit length: x, y,
// z, w of 0, 0, 0, 2 has length 2 and becomes 0, 0, 0, 1. A length near zero, infinite or not a
// number cannot be normalised, so it gives the identity rotation instead.
Quat from_net(net::NetQuat q) {
    Quat r(q.w, q.x, q.y, q.z);
    float len = glm::length(r);
    return len > 1e-6f && std::isfinite(len) ? r / len : identity_rotation();
}
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

NetManager::NetManager() {
    if (g_current)
        log_error("A second network manager was made; the first stays the current one");
    else
        g_current = this;
}

// Stops the role before closing the capture file, and gives up the current pointer only if this
// manager holds it.
NetManager::~NetManager() {
    stop();
    if (capture_file_) std::fclose(capture_file_);
    if (g_current == this) g_current = nullptr;
}

NetManager* NetManager::current() { return g_current; }

// ------------------------------------------------------------------ settings

bool NetManager::register_spawnable(const std::string& name) {
    // Looking the template up now makes a missing or broken one fail at registration, with a log
    // line, instead of at the first spawn.
    try {
        if (!Template::find(name)) {
            log_error("Template \"{}\" cannot be made spawnable: it is empty", name);
            return false;
        }
    } catch (const SceneLoadError& e) {
        log_error("Template \"{}\" cannot be made spawnable: {}", name, e.what());
        return false;
    }
    spawnable_.insert(name);
    return true;
}

// The player template counts as spawnable without being registered. The test for an empty name
// comes first because player_template may itself be empty, and an empty name would then match it.
bool NetManager::is_spawnable(const std::string& name) const {
    return !name.empty() && (spawnable_.count(name) || name == player_template);
}

// ------------------------------------------------------------------ roles

bool NetManager::start_host(uint16_t port, const std::string& bind_address, int scene) {
    if (server_ || client_) {
        log_error("Cannot start a host: the network is already running");
        return false;
    }
    if (!enet_ready()) return false;
    ENetAddress a{};
    if (enet_address_set_host(&a, bind_address.c_str()) != 0) {
        log_error("Cannot host on \"{}\": not an address", bind_address);
        return false;
    }
    a.port = port;
    // One channel, so the reliable packets to a peer arrive in the order they were sent; the two
    // zeros set no bandwidth limit. ENet needs at least one peer slot, hence the floor of 1 when
    // max_clients is zero or negative.
    host_ = enet_host_create(&a, size_t(max_clients > 0 ? max_clients : 1), 1, 0, 0);
    if (!host_) {
        log_error("Cannot host on {}:{}: the port is taken or not allowed", bind_address, port);
        return false;
    }
    // Read back from the socket, because a requested port of 0 lets the system pick one.
    port_ = host_->address.port;
    server_ = client_ = true;
    welcomed_ = true;
    my_connection_ = kLocalConnection;
    next_object_ = 1;
    next_connection_ = 1;
    state_clock_ = 0;
    // The host's own client is an ordinary entry in the table but has no peer. Loops that send to
    // remote clients test for the peer, and queue() uses its absence to pick the local queue. It
    // must exist before the scene loads, since on_scene_loaded marks it ready.
    auto local = std::make_unique<Connection>();
    local->id = kLocalConnection;
    local->welcomed = true;
    connections_[kLocalConnection] = std::move(local);
    log_info("Hosting on {}:{}", bind_address, port_);
    if (scene >= 0) {
        // The roles are already set here, so a load that is refused has to be undone with stop(),
        // which also closes the socket.
        if (!Engine::instance().load_scene(scene)) {
            stop();
            return false;
        }
        return true;  // the local client becomes ready when the scene has loaded
    }
    // With no scene to load, the objects already present are adopted, doing by hand what
    // on_scene_loaded does after a load. Keys come first, because adoption skips identities
    // without one.
    assign_scene_keys();
    adopt_scene_objects();
    connections_[kLocalConnection]->ready = true;
    client_ready_ = true;
    local_player_wanted_ = auto_add_player && !player_template.empty();
    return true;
}

bool NetManager::start_client(const std::string& address, uint16_t port) {
    if (server_ || client_) {
        log_error("Cannot start a client: the network is already running");
        return false;
    }
    if (!enet_ready()) return false;
    ENetAddress a{};
    if (enet_address_set_host(&a, address.c_str()) != 0) {
        log_error("Cannot connect to \"{}\": not an address", address);
        return false;
    }
    a.port = port;
    host_ = enet_host_create(nullptr, 1, 1, 0, 0);
    if (!host_) {
        log_error("Cannot start a client: no socket");
        return false;
    }
    // This only begins the connection. Success shows up later as a connect event in service(), and
    // failure as a disconnect event, so returning true does not mean the server was reached.
    server_peer_ = enet_host_connect(host_, &a, 1, 0);
    if (!server_peer_) {
        enet_host_destroy(host_);
        host_ = nullptr;
        log_error("Cannot connect to {}:{}", address, port);
        return false;
    }
    client_ = true;
    welcomed_ = client_ready_ = false;
    scene_from_server_ = false;
    server_stats_ = {};
    log_info("Connecting to {}:{}", address, port);
    return true;
}

// Ends either role and does nothing when none is running, so repeated calls are harmless. Objects
// stay in the scene; their identities merely lose their number and roles. Message handlers and
// callbacks can end up here in the middle of a receive loop, which is why those loops test host_,
// server_ or client_ again as they go.
void NetManager::stop() {
    if (!server_ && !client_) return;
    if (host_) {
        // disconnect_now tells the other side at once and raises no local event, so
        // drop_connection does not run for these clients and on_client_left is not called.
        for (auto& [id, c] : connections_)
            if (c->peer) enet_peer_disconnect_now(c->peer, 0);
        if (server_peer_) enet_peer_disconnect_now(server_peer_, 0);
        enet_host_flush(host_);
        enet_host_destroy(host_);
    }
    host_ = nullptr;
    server_peer_ = nullptr;
    connections_.clear();
    local_queue_.clear();
    to_server_.clear();
    for (auto& [n, ref] : objects_)
        if (auto* id = ref.get()) {
            // Template name and scene key are kept. A later start can therefore still tell scene
            // objects from spawned ones and number the former again.
            id->id_ = 0;
            id->server_copy_ = id->client_copy_ = id->local_player_ = id->authority_ = id->player_ = false;
            id->owner_ = kNoOwner;
        }
    objects_.clear();
    // Remembered before the flags are cleared, for the choice of log line below.
    bool was_server = server_;
    server_ = client_ = welcomed_ = client_ready_ = false;
    local_player_wanted_ = false;
    scene_from_server_ = false;
    port_ = 0;
    if (was_server)
        log_info("Host stopped");
    else
        log_info("Client stopped");
}

// Lists remote clients, including those not yet welcomed; the host's own connection has no peer
// and is left out.
std::vector<uint32_t> NetManager::connections() const {
    std::vector<uint32_t> v;
    for (auto& [id, c] : connections_)
        if (c->peer) v.push_back(id);
    return v;
}

// A pure client has one set of figures, for its link to the server, and ignores the argument. On a
// server an unknown id gives zeroed figures. The this-> is needed because the parameter hides the
// method of the same name.
ConnectionStats NetManager::stats(uint32_t connection) const {
    if (!server_) return server_stats_;
    auto* c = this->connection(connection);
    return c ? c->stats : ConnectionStats{};
}

NetManager::Connection* NetManager::connection(uint32_t id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}
const NetManager::Connection* NetManager::connection(uint32_t id) const {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

// Null both for an unknown number and for an entry whose object is already gone, since the table
// holds references and does not own the objects.
NetIdentity* NetManager::find(uint32_t net_id) const {
    auto it = objects_.find(net_id);
    return it == objects_.end() ? nullptr : it->second.get();
}

// ------------------------------------------------------------------ objects (server)

bool NetManager::spawn(SceneObject* object, const Template& from, int owner) {
    if (!object) return false;
    if (!server_) {
        log_error("Spawn of {} refused: no server is active", object->name);
        return false;
    }
    if (!from || !is_spawnable(from.name())) {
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
    if (owner != kNoOwner && !connection(uint32_t(owner))) {
        log_error("Spawn of {} refused: there is no client {}", object->name, owner);
        return false;
    }
    id->id_ = next_object_++;
    id->server_copy_ = true;
    id->owner_ = owner;
    id->template_ = from.name();
    objects_[id->id_] = id->ref<NetIdentity>();
    for (auto* c : id->net_components()) c->clear_dirty_bits();  // the full state goes with the spawn
    for (auto& [n, c] : connections_)
        if (c->peer && c->ready) queue_spawn(*c, *id);
    if (client_) client_start(*id);
    return true;
}

// Makes the player object for a connection, at most one at a time. Unlike spawn(), it sets the
// identity through a preset, so number, owner and roles already hold while the copy runs its
// creation steps. Each failure leaves has_player false, so the client may ask again.
void NetManager::add_player(Connection& c) {
    if (player_template.empty()) {
        log_warning("Client {} asked for a player object, but no player template is set", c.id);
        return;
    }
    if (c.has_player) {
        log_warning("Client {} asked for a second player object; it has one", c.id);
        return;
    }
    Template t;
    try {
        t = Template::find(player_template);
    } catch (const SceneLoadError& e) {
        log_error("No player object for client {}: {}", c.id, e.what());
        return;
    }
    StartPose pose = next_start_position();
    bool local = c.id == kLocalConnection;
    NetIdentity::Preset p;
    // The number is only borrowed here. The counter moves on further down, once the copy proves
    // usable, so a failed attempt uses up no number.
    p.id = next_object_;
    p.server_copy = true;
    p.client_copy = local;
    p.local_player = local;
    p.owner = int(c.id);
    p.template_name = player_template;
    // preset_ points at a local variable and must be set just around the instantiate call. Left
    // set, it would be offered to the next identity created and would outlive p.
    NetIdentity::preset_ = &p;
    SceneObject* obj = Engine::instance().instantiate(t, pose.position, pose.rotation);
    NetIdentity::preset_ = nullptr;
    if (!obj) return;
    NetIdentity* id = p.taken_by;
    // taken_by names the identity that took the preset. If none did, or it sits on a child rather
    // than on the new root, the copy cannot be addressed as a networked object and is destroyed.
    if (!id || &id->object() != obj) {
        log_error("Player template \"{}\" has no NetIdentity on its root; no player object for client {}",
                  player_template, c.id);
        Engine::instance().destroy(obj);
        return;
    }
    ++next_object_;
    id->player_ = true;
    c.has_player = true;
    objects_[id->id_] = id->ref<NetIdentity>();
    for (auto* nc : id->net_components()) nc->clear_dirty_bits();
    for (auto& [n, other] : connections_)
        if (other->peer && other->ready) queue_spawn(*other, *id);
    if (client_) client_start(*id);
}

void NetManager::client_start(NetIdentity& id) {
    // The host's own client shares the server's objects: it gets them at once, not by message.
    id.client_copy_ = true;
    id.local_player_ = id.player_ && id.owner_ == int(kLocalConnection);
    for (auto* c : id.net_components()) c->on_client_start();
}

// Gives numbers to the scene file's objects on the server. Identities without a key or with a
// number already are skipped, so running it again does not renumber anything. No message goes out
// from here: remote clients get these objects through send_world once they are ready.
void NetManager::adopt_scene_objects() {
    for (auto* id : Engine::instance().find_components<NetIdentity>(true)) {
        if (id->spawned() || id->scene_key_.empty()) continue;
        id->id_ = next_object_++;
        id->server_copy_ = true;
        id->owner_ = kNoOwner;
        objects_[id->id_] = id->ref<NetIdentity>();
        for (auto* c : id->net_components()) c->clear_dirty_bits();
    }
    // Client starts after every identity is known, so that they can see each other.
    if (client_)
        for (auto& [n, ref] : objects_)
            if (auto* id = ref.get(); id && !id->client_copy_ && !id->scene_key_.empty()) client_start(*id);
}

void NetManager::assign_scene_keys() {
    // Peers that load the same scene file build its objects in the same order, so a path and
    // the count of earlier objects with the same path name one object on every peer.
    std::map<std::string, int> seen;
    for (auto* id : Engine::instance().find_components<NetIdentity>(true)) {
        // Copies made from templates are not part of the scene file. Counting them would shift the
        // numbers of later objects with the same path and break the match between peers.
        if (id->spawned() || !id->template_.empty()) continue;
        std::string path = id->object().path();
        // The count is read, then raised: two objects whose path is "Door" get "Door#0" and
        // "Door#1", and a single "Lamp" gets "Lamp#0".
        id->scene_key_ = path + "#" + std::to_string(seen[path]++);
    }
}

// Queues one spawn message with the full state of each component, in net_components order, which
// the receiver relies on to match states to components. The flags are worked out per receiver, so
// the same object can be sent with authority to one client and without it to another. If a
// component fails to write, nothing is queued for this client.
void NetManager::queue_spawn(Connection& c, NetIdentity& id) {
    std::vector<NetWriter> bufs;
    for (auto* comp : id.net_components()) {
        bufs.emplace_back();
        comp->write_state(bufs.back(), true);
        if (!bufs.back().ok()) {
            log_error("Spawn of object {} not sent to client {}: {}", id.id_, c.id, bufs.back().error());
            return;
        }
    }
    // The spans point into the writers, so they are taken only after bufs has stopped growing; a
    // reallocation would move the writers.
    std::vector<std::span<const uint8_t>> states;
    for (auto& b : bufs) states.emplace_back(b.bytes());
    uint8_t flags = 0;
    if (id.owner_ == int(c.id)) flags |= net::kFlagAuthority;
    if (id.owner_ == int(c.id) && id.player_) flags |= net::kFlagLocalPlayer;
    NetWriter w;
    bool ok;
    // A scene object is named by its key, because the client already has it and only needs the
    // number and state. Anything else is sent with template and pose, so that the client can build
    // it.
    if (!id.scene_key_.empty()) {
        ok = net::write_spawn_scene(w, {id.id_, id.scene_key_, flags, states});
    } else {
        SceneObject& o = id.object();
        ok = net::write_spawn(w, {id.id_, id.template_, to_net(o.position()), to_net(o.rotation()), flags, states});
    }
    if (!ok) {
        log_error("Spawn of object {} not sent to client {}: {}", id.id_, c.id, w.error());
        return;
    }
    queue(c, w);
}

// Brings a client that has just become ready up to date. Later spawns reach it through the ready
// test in spawn() and add_player(), so the caller sets ready together with this call.
void NetManager::send_world(Connection& c) {
    for (auto& [n, ref] : objects_)
        if (auto* id = ref.get(); id && id->server_copy_) queue_spawn(c, *id);
}

// An object that was not spawned is simply destroyed locally. For a spawned one the server tells
// the ready clients first, then drops the table entry, then destroys it. On a client the call does
// nothing to a spawned copy.
void NetManager::destroy(SceneObject* object) {
    if (!object) return;
    NetIdentity* id = object->get_component<NetIdentity>();
    if (!id || !id->spawned()) {
        Engine::instance().destroy(object);
        return;
    }
    if (!id->server_copy_ || !server_) return;  // a client's copy goes when the server says so
    NetWriter w;
    net::write_destroy(w, {id->id_});
    for (auto& [n, c] : connections_)
        if (c->peer && c->ready) queue(*c, w);
    // Frees the owner's player slot, so that the client can ask for a new player object.
    if (id->player_)
        if (auto* c = connection(uint32_t(id->owner_))) c->has_player = false;
    objects_.erase(id->id_);
    Engine::instance().destroy(object);
}

// Passing kNoOwner returns the object to the server. The owner must otherwise be a known
// connection, which may be the host's own.
void NetManager::set_owner(SceneObject* object, int owner) {
    NetIdentity* id = object ? object->get_component<NetIdentity>() : nullptr;
    if (!server_ || !id || !id->server_copy_) {
        log_error("Owner of {} not changed: it is not an object of this server", object ? object->name : "nothing");
        return;
    }
    if (owner != kNoOwner && !connection(uint32_t(owner))) {
        log_error("Owner of {} not changed: there is no client {}", object->name, owner);
        return;
    }
    id->owner_ = owner;
    if (client_) id->local_player_ = id->player_ && owner == int(kLocalConnection);
    // Each ready client gets its own flags, not just the new owner: the previous owner has to
    // receive 0 to lose its authority.
    for (auto& [n, c] : connections_) {
        if (!c->peer || !c->ready) continue;
        uint8_t flags = 0;
        if (owner == int(c->id)) flags |= net::kFlagAuthority;
        if (owner == int(c->id) && id->player_) flags |= net::kFlagLocalPlayer;
        NetWriter w;
        net::write_owner(w, {id->id_, flags});
        queue(*c, w);
    }
}

void NetManager::change_scene(int build_index) {
    if (!server_) {
        log_error("Scene change to {} refused: no server is active", build_index);
        return;
    }
    Engine::instance().load_scene(build_index);
}

// Hands out the start positions in turn: with three of them the picks are 0, 1, 2, then 0 again. A
// scene with none gives the default pose, and the empty test also keeps the remainder from
// dividing by zero.
StartPose NetManager::next_start_position() {
    auto list = Engine::instance().find_components<NetStartPosition>();
    if (list.empty()) return {};
    NetStartPosition* s = list[next_start_ % list.size()];
    ++next_start_;
    return {s->position(), s->rotation()};
}

// Removes an identity from the table only if the entry under its number really is this one. An
// identity that was never entered, or whose number now belongs to another object, must not take
// someone else's entry with it.
void NetManager::forget(NetIdentity& identity) {
    auto it = objects_.find(identity.id_);
    if (it == objects_.end() || it->second.get() != &identity) return;
    if (identity.server_copy_ && identity.player_)
        if (auto* c = connection(uint32_t(identity.owner_))) c->has_player = false;
    objects_.erase(it);
}

// ------------------------------------------------------------------ sending

void NetManager::send_command(NetIdentity& from, NetWriter& msg, const char* name) {
    if (!client_) {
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
    if (server_) {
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
    queue_to_server(msg);
}

// Sends a call from the server to the ready clients. The host's own connection is included here,
// unlike in the spawn and state loops, so its copy of the message goes through local_queue_ and
// runs in run_local_queue.
void NetManager::send_client_call(NetIdentity& from, NetWriter& msg, const char* name) {
    if (!server_) {
        log_warning("Client call {} not sent: no server is active", name);
        return;
    }
    if (!from.spawned() || !from.server_copy_) {
        log_warning("Client call {} not sent: {} has not been spawned by this server", name, from.object().name);
        return;
    }
    if (!net::finish_message(msg)) {
        log_error("Client call {} not sent: {}", name, msg.error());
        return;
    }
    for (auto& [n, c] : connections_)
        if (c->ready) queue(*c, msg);
}

// Single way out to a connection. Capture and statistics count the bytes here, when they are
// queued, not when ENet sends them. With no peer the bytes go to the host's local queue as a
// separate copy; otherwise they are appended to the connection's buffer, which flush sends as one
// packet.
void NetManager::queue(Connection& c, const NetWriter& w) {
    if (w.size() == 0) return;
    record(true, c.id, w.bytes());
    c.stats.bytes_sent += w.size();
    net::for_each_message(w.bytes(), [&](std::span<const uint8_t>) { ++c.stats.messages_sent; }, nullptr);
    if (!c.peer) {
        local_queue_.emplace_back(w.bytes().begin(), w.bytes().end());
        return;
    }
    c.out.write_bytes(w.bytes());
}

void NetManager::queue_to_server(const NetWriter& w) {
    if (w.size() == 0) return;
    // On a client, 0 stands for the server in the capture.
    record(true, 0, w.bytes());
    server_stats_.bytes_sent += w.size();
    net::for_each_message(w.bytes(), [&](std::span<const uint8_t>) { ++server_stats_.messages_sent; }, nullptr);
    to_server_.write_bytes(w.bytes());
}

// Closes the file in use first. An empty path just ends the capture, and opening an existing file
// overwrites it.
void NetManager::set_capture_file(const std::string& path) {
    if (capture_file_) std::fclose(capture_file_);
    capture_file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (!path.empty() && !capture_file_) log_error("Cannot write the network capture {}", path);
}

// Buffers may hold several messages, so they are split and recorded one by one. A line in the file
// has direction, connection and hex bytes, such as "send 2" followed by the hex. Flushing after
// each line keeps the file complete up to the last message if the process dies.
void NetManager::record(bool sent, uint32_t connection, std::span<const uint8_t> bytes) {
    if (!capture && !capture_file_) return;
    net::for_each_message(
        bytes,
        [&](std::span<const uint8_t> m) {
            if (capture) capture({sent, connection, m});
            if (capture_file_) {
                std::fprintf(capture_file_, "%s %u %s\n", sent ? "send" : "recv", connection, net::to_hex(m).c_str());
                std::fflush(capture_file_);
            }
        },
        nullptr);
}

// Sends each buffer as one reliable packet, so messages queued in a frame arrive together and in
// order. On success ENet owns the packet; when enet_peer_send fails, the packet is still ours and
// has to be destroyed here.
void NetManager::flush() {
    if (!host_) return;
    auto send = [](ENetPeer* peer, NetWriter& out) {
        if (!peer || out.size() == 0) return;
        ENetPacket* p = enet_packet_create(out.bytes().data(), out.size(), ENET_PACKET_FLAG_RELIABLE);
        if (p && enet_peer_send(peer, 0, p) != 0) enet_packet_destroy(p);
        out.clear();
    };
    for (auto& [n, c] : connections_) {
        send(c->peer, c->out);
        // Used after a refusal. disconnect_later waits until the queued packets are out, so the
        // client still gets the reason; disconnect_now would lose it. Clearing the flag keeps the
        // request from being repeated each frame.
        if (c->closing && c->peer) {
            enet_peer_disconnect_later(c->peer, 0);
            c->closing = false;
        }
    }
    // Until the handshake is complete the bytes stay in to_server_ and go out on a later flush.
    if (!server_ && server_peer_ && server_peer_->state == ENET_PEER_STATE_CONNECTED) send(server_peer_, to_server_);
    enet_host_flush(host_);
}

// ------------------------------------------------------------------ receiving

void NetManager::service() {
    ENetEvent e;
    // host_ is tested each round because handling an event may call stop(), which destroys it. The
    // guard bounds the events taken in one call, so a steady stream of packets cannot hold the
    // frame forever. A timeout of 0 makes the poll return at once.
    for (int guard = 0; host_ && guard < 100000 && enet_host_service(host_, &e, 0) > 0; ++guard) {
        switch (e.type) {
            case ENET_EVENT_TYPE_CONNECT:
                if (server_) {
                    auto c = std::make_unique<Connection>();
                    c->id = next_connection_++;
                    c->peer = e.peer;
                    // The peer carries the connection's number, not a pointer to it. Events that
                    // arrive after the connection was erased then look up nothing instead of
                    // reaching freed memory.
                    e.peer->data = reinterpret_cast<void*>(uintptr_t(c->id));
                    log_info("Client {} connected", c->id);
                    connections_[c->id] = std::move(c);
                } else if (e.peer == server_peer_) {
                    // The hello carries this build's networked class signatures, which the server
                    // compares with its own before it lets the client in.
                    net::HelloMsg h;
                    h.classes = net::class_signatures();
                    NetWriter w;
                    net::write_hello(w, h);
                    queue_to_server(w);
                }
                break;
            case ENET_EVENT_TYPE_RECEIVE: {
                uint32_t from = server_ ? uint32_t(reinterpret_cast<uintptr_t>(e.peer->data)) : 0;
                receive(from, std::span<const uint8_t>(e.packet->data, e.packet->dataLength));
                enet_packet_destroy(e.packet);
                break;
            }
            case ENET_EVENT_TYPE_DISCONNECT:
                if (server_)
                    drop_connection(uint32_t(reinterpret_cast<uintptr_t>(e.peer->data)), "disconnected");
                else
                    lost_server(welcomed_ ? "the connection to the server was lost" : "could not reach the server");
                break;
            case ENET_EVENT_TYPE_NONE: break;
        }
    }
}

// Splits a packet into messages and handles them in order. Role and connection are looked up again
// for each message, because handling one may stop the network or drop the sender; the rest of the
// packet is then ignored. If the bytes do not divide into whole messages, the remainder is dropped
// with a log line.
void NetManager::receive(uint32_t from, std::span<const uint8_t> packet) {
    std::string err;
    bool whole = net::for_each_message(
        packet,
        [&](std::span<const uint8_t> msg) {
            if (server_) {
                Connection* c = connection(from);
                if (!c || !c->peer) return;
                record(false, from, msg);
                c->stats.bytes_received += msg.size();
                ++c->stats.messages_received;
                server_message(*c, msg);
            } else if (client_) {
                record(false, 0, msg);
                server_stats_.bytes_received += msg.size();
                ++server_stats_.messages_received;
                client_message(msg);
            }
        },
        &err);
    if (!whole) log_error("Dropped the rest of a packet from {}: {}", server_ ? "client " + std::to_string(from) : "the server", err);
}

void NetManager::run_local_queue() {
    // Only what was queued before this call: a handler that sends again waits for the next run.
    auto batch = std::move(local_queue_);
    local_queue_.clear();
    for (auto& m : batch) {
        // A handler in the batch may have stopped the network; the remaining messages then have no
        // client to go to.
        if (!client_) return;
        record(false, kLocalConnection, m);
        client_message(m);
    }
}

// Handles one message from a remote client. Before the welcome nothing but a hello is accepted, so
// no client can act on objects until its version and classes have been checked. A repeated hello
// is ignored.
void NetManager::server_message(Connection& c, std::span<const uint8_t> msg) {
    NetReader r(msg);
    net::MessageHeader h;
    std::string from = "client " + std::to_string(c.id);
    if (!net::read_header(r, h)) {
        log_error("Dropped a message from {}: {}", from, r.error());
        return;
    }
    if (!c.welcomed && h.type != uint16_t(net::MsgType::Hello)) {
        log_error("Dropped a {} message from {}: it has not been welcomed", net::message_type_name(h.type), from);
        return;
    }
    auto bad = [&] { log_error("Dropped a {} message from {}: {}", net::message_type_name(h.type), from, r.error()); };
    switch (h.type) {
        case uint16_t(net::MsgType::Hello): {
            if (c.welcomed) return;
            net::HelloMsg m;
            if (!net::read_hello(r, m)) {
                bad();
                return;
            }
            accept_hello(c, m);
            return;
        }
        case uint16_t(net::MsgType::Ready):
            if (!r.finish()) return bad();
            // Only the first ready after a scene change sends the world. A second one would spawn
            // the same objects again under numbers the client already has.
            if (!c.ready) {
                c.ready = true;
                send_world(c);
            }
            return;
        case uint16_t(net::MsgType::AddPlayer):
            if (!r.finish()) return bad();
            if (!c.ready) {
                log_warning("Client {} asked for a player object before it was ready", c.id);
                return;
            }
            add_player(c);
            return;
        case net::kCommandMessage:
            // The lookup passed in decides whether the command may run: the object must exist here
            // and the sender must own it. Returning null drops the command, so a client cannot run
            // commands on another client's object.
            net::dispatch_call(
                msg,
                [&](uint32_t object, const HandlerEntry& e) -> NetIdentity* {
                    NetIdentity* id = find(object);
                    if (!id || !id->server_copy_) {
                        log_warning("Dropped {} from {}: object {} does not exist on the server", e.name, from, object);
                        return nullptr;
                    }
                    if (id->owner_ != int(c.id)) {
                        log_warning("Dropped {} from {}: it has no authority over object {}", e.name, from, object);
                        return nullptr;
                    }
                    return id;
                },
                from);
            return;
        case uint16_t(net::MsgType::Transform): {
            net::TransformMsg m;
            if (!net::read_transform(r, m)) return bad();
            NetIdentity* id = find(m.object);
            if (!id || !id->server_copy_) return;  // destroyed here a moment ago
            // Ownership may have changed while the message was on its way, so it is compared with
            // the owner at arrival.
            if (id->owner_ != int(c.id)) {
                log_warning("Dropped a transform of object {} from {}: it has no authority over it", m.object, from);
                return;
            }
            Vec3 p = from_net(m.position);
            if (!finite(p)) {
                log_error("Dropped a transform of object {} from {}: the position is not a number", m.object, from);
                return;
            }
            if (auto* t = id->find_component<NetTransform>()) t->receive(p, from_net(m.rotation));
            // The message is passed on unchanged to the other ready clients, and each receiver
            // makes its own checks on position and rotation. The sender is left out, since it
            // drives the object and already has the pose.
            NetWriter relay;
            relay.write_bytes(msg);
            for (auto& [n, other] : connections_)
                if (other->peer && other->ready && other->id != c.id) queue(*other, relay);
            return;
        }
        case net::kClientCallMessage:
            log_error("Dropped a client call from {}: client calls come only from the server", from);
            return;
        default:
            log_error("Dropped a message of type {} from {}: not one a client sends", h.type, from);
            return;
    }
}

// Lets a client in or turns it away. The classes are compared only when the protocol versions
// agree. A refused client gets the reason and is closed by flush once that has been sent.
void NetManager::accept_hello(Connection& c, const net::HelloMsg& m) {
    std::string reason;
    if (m.version != net::kProtocolVersion)
        reason = "protocol version " + std::to_string(m.version) + ", the server speaks " +
                 std::to_string(net::kProtocolVersion);
    else if (std::string diff = net::describe_class_difference(net::class_signatures(), m.classes, "server", "client");
             !diff.empty())
        reason = "networked classes differ: " + diff;
    NetWriter w;
    if (!reason.empty()) {
        log_error("Refused client {}: {}", c.id, reason);
        net::write_refuse(w, {reason});
        queue(c, w);
        c.closing = true;
        return;
    }
    c.welcomed = true;
    // Welcome and scene share one writer so that they arrive in this order: the client knows its
    // number before it starts to load. Its ready answer, not the welcome, opens the flow of
    // objects.
    net::write_welcome(w, {c.id});
    net::write_scene(w, {Engine::instance().active_scene_index()});
    queue(c, w);
    log_info("Client {} joined", c.id);
    if (on_client_joined) on_client_joined(c.id);
}

// Cleans up after a remote client; the host's own connection cannot be dropped this way. The
// objects it owned are destroyed, which tells the remaining clients, and only then is its entry
// erased.
void NetManager::drop_connection(uint32_t conn, const std::string& why) {
    if (conn == kLocalConnection) return;
    auto it = connections_.find(conn);
    if (it == connections_.end()) return;
    bool was_welcomed = it->second->welcomed;
    // Collected first, because destroy() erases from objects_ and would upset the loop over it.
    std::vector<SceneObject*> owned;
    for (auto& [n, ref] : objects_)
        if (auto* id = ref.get(); id && id->owner_ == int(conn)) owned.push_back(&id->object());
    for (auto* o : owned) destroy(o);
    connections_.erase(conn);
    log_info("Client {} left: {}", conn, why);
    // on_client_left pairs with on_client_joined: a client that was refused or left before its
    // welcome is reported by neither.
    if (was_welcomed && on_client_left) on_client_left(conn);
}

// ------------------------------------------------------------------ client side

void NetManager::client_message(std::span<const uint8_t> msg) {
    NetReader r(msg);
    net::MessageHeader h;
    if (!net::read_header(r, h)) {
        log_error("Dropped a message from the server: {}", r.error());
        return;
    }
    auto bad = [&] { log_error("Dropped a {} message from the server: {}", net::message_type_name(h.type), r.error()); };
    switch (h.type) {
        case uint16_t(net::MsgType::Welcome): {
            net::WelcomeMsg m;
            if (!net::read_welcome(r, m)) return bad();
            if (server_) return;
            welcomed_ = true;
            my_connection_ = m.connection;
            log_info("Connected to the server as client {}", m.connection);
            if (on_connected) on_connected();
            return;
        }
        case uint16_t(net::MsgType::Refuse): {
            net::RefuseMsg m;
            if (!net::read_refuse(r, m)) return bad();
            if (server_) return;
            log_error("Refused by the server: {}", m.reason);
            std::string reason = m.reason;
            // stop() comes before the callback, so the handler finds the network down and may
            // start a new role from inside it.
            stop();
            if (on_disconnected) on_disconnected(reason);
            return;
        }
        case uint16_t(net::MsgType::Scene): {
            net::SceneMsg m;
            if (!net::read_scene(r, m)) return bad();
            if (server_) return;
            // The expected scene and the flag are set before the load is requested, so
            // on_scene_loaded finds them whenever it runs. It reports ready only for a load that
            // the server asked for.
            server_scene_ = m.build_index;
            client_ready_ = false;
            scene_from_server_ = true;
            // A negative index means the server has no scene from a file. The client empties its
            // own and reports ready at once, as there is no load to wait for.
            if (m.build_index < 0) {
                Engine::instance().clear_scene();
                scene_from_server_ = false;
                client_scene_ready();
            } else if (!Engine::instance().load_scene(m.build_index)) {
                scene_from_server_ = false;
            }
            return;
        }
        case uint16_t(net::MsgType::Spawn): {
            net::SpawnMsg m;
            if (!net::read_spawn(r, m)) return bad();
            if (!server_) client_spawn(m);
            return;
        }
        case uint16_t(net::MsgType::SpawnScene): {
            net::SpawnSceneMsg m;
            if (!net::read_spawn_scene(r, m)) return bad();
            if (!server_) client_spawn_scene(m);
            return;
        }
        case uint16_t(net::MsgType::Destroy): {
            net::DestroyMsg m;
            if (!net::read_destroy(r, m)) return bad();
            NetIdentity* id = find(m.object);
            if (!id || id->server_copy_) return;
            // Erased from the table before the engine destroys the object, so later messages in
            // the same packet no longer find it.
            objects_.erase(m.object);
            Engine::instance().destroy(&id->object());
            return;
        }
        case uint16_t(net::MsgType::State): {
            net::StateMsg m;
            if (!net::read_state(r, m)) return bad();
            NetIdentity* id = find(m.object);
            if (!id) {
                log_warning("Dropped the state of object {}: no such object on this client", m.object);
                return;
            }
            if (id->server_copy_) return;  // the host's objects are the server's own
            auto comps = id->net_components();
            for (auto& e : m.entries) {
                // The index comes off the wire, so it is tested against the components here. A bad
                // entry is skipped and the others are still applied, because each has its own byte
                // range.
                if (e.component >= comps.size()) {
                    log_error("Dropped the state of object {}: it has no networked component {}", m.object, e.component);
                    continue;
                }
                NetReader sub(e.bytes);
                comps[e.component]->read_state(sub, false);
                if (!sub.finish())
                    log_error("Dropped the state of object {} component {}: {}", m.object, e.component, sub.error());
            }
            return;
        }
        case uint16_t(net::MsgType::Owner): {
            net::OwnerMsg m;
            if (!net::read_owner(r, m)) return bad();
            NetIdentity* id = find(m.object);
            if (!id || id->server_copy_) return;
            id->local_player_ = m.flags & net::kFlagLocalPlayer;
            id->authority_ = m.flags & net::kFlagAuthority;
            return;
        }
        case uint16_t(net::MsgType::Transform): {
            net::TransformMsg m;
            if (!net::read_transform(r, m)) return bad();
            NetIdentity* id = find(m.object);
            // The peer that drives the object has the newer pose; applying the server's would pull
            // it back.
            if (!id || id->has_authority()) return;
            Vec3 p = from_net(m.position);
            if (!finite(p)) return;
            if (auto* t = id->find_component<NetTransform>()) t->receive(p, from_net(m.rotation));
            return;
        }
        case net::kClientCallMessage:
        case net::kCommandMessage:
            net::dispatch_call(
                msg,
                [&](uint32_t object, const HandlerEntry& e) -> NetIdentity* {
                    NetIdentity* id = find(object);
                    if (!id || !id->client_copy_) {
                        log_warning("Dropped {} for object {}: no such object on this client", e.name, object);
                        return nullptr;
                    }
                    return id;
                },
                "the server");
            return;
        default:
            log_error("Dropped a message of type {} from the server: not one a server sends", h.type);
            return;
    }
}

// Applies the full states of a spawn by position: state 0 goes to component 0, and so on.
// Differing counts mean the object is built differently on the two sides, so nothing is read at
// all.
bool NetManager::read_full_states(NetIdentity& id, const std::vector<std::span<const uint8_t>>& states, const char* what) {
    auto comps = id.net_components();
    if (comps.size() != states.size()) {
        log_error("Dropped the {} of object {}: it has {} networked components here and {} on the server", what,
                  id.id_, comps.size(), states.size());
        return false;
    }
    for (size_t i = 0; i < comps.size(); ++i) {
        NetReader sub(states[i]);
        comps[i]->read_state(sub, true);
        if (!sub.finish()) {
            log_error("Dropped the {} of object {}: component {}: {}", what, id.id_, i, sub.error());
            return false;
        }
    }
    return true;
}

// Builds a client's copy from its own template. Template, number and position are checked before
// anything is made. The preset gives the copy its number and roles during creation; the state is
// read next, then the copy enters the table, and on_client_start runs last, so components see
// their synced values there.
void NetManager::client_spawn(const net::SpawnMsg& m) {
    if (!is_spawnable(m.template_name)) {
        log_error("Dropped the spawn of object {}: template \"{}\" is not registered as spawnable here", m.object,
                  m.template_name);
        return;
    }
    // 0 marks an unspawned identity and so cannot be used as a number.
    if (m.object == 0 || objects_.count(m.object)) {
        log_error("Dropped the spawn of object {}: that identity number is taken", m.object);
        return;
    }
    Vec3 pos = from_net(m.position);
    if (!finite(pos)) {
        log_error("Dropped the spawn of object {}: the position is not a number", m.object);
        return;
    }
    Template t;
    try {
        t = Template::find(m.template_name);
    } catch (const SceneLoadError& e) {
        log_error("Dropped the spawn of object {}: {}", m.object, e.what());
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
        log_error("Dropped the spawn of object {}: template \"{}\" has no NetIdentity on its root", m.object,
                  m.template_name);
        Engine::instance().destroy(obj);
        return;
    }
    if (!read_full_states(*id, m.states, "spawn")) {
        // The copy is not in the table yet. Taking back its number first means it is destroyed as
        // an unspawned object.
        id->id_ = 0;
        Engine::instance().destroy(obj);
        return;
    }
    objects_[m.object] = id->ref<NetIdentity>();
    for (auto* c : id->net_components()) c->on_client_start();
}

// Links an object the client already loaded to the server's number by its scene key. Identities
// that have a number are passed over, so an object cannot be claimed twice.
void NetManager::client_spawn_scene(const net::SpawnSceneMsg& m) {
    if (m.object == 0 || objects_.count(m.object)) {
        log_error("Dropped the spawn of scene object {}: that identity number is taken", m.object);
        return;
    }
    NetIdentity* id = nullptr;
    for (auto* cand : Engine::instance().find_components<NetIdentity>(true))
        if (!cand->spawned() && cand->scene_key_ == m.scene_key) {
            id = cand;
            break;
        }
    if (!id) {
        log_warning("Dropped the spawn of scene object {} ({}): it is not in this client's scene", m.object, m.scene_key);
        return;
    }
    // Read before taking the number, so that a bad state leaves the object as it was.
    if (!read_full_states(*id, m.states, "spawn")) return;
    id->id_ = m.object;
    id->client_copy_ = true;
    id->local_player_ = m.flags & net::kFlagLocalPlayer;
    id->authority_ = m.flags & net::kFlagAuthority;
    objects_[m.object] = id->ref<NetIdentity>();
    for (auto* c : id->net_components()) c->on_client_start();
}

// Ready must come before the player request in the same buffer, because the server turns down a
// player request from a client that is not ready.
void NetManager::client_scene_ready() {
    client_ready_ = true;
    NetWriter w;
    net::write_empty(w, net::MsgType::Ready);
    if (auto_add_player) net::write_empty(w, net::MsgType::AddPlayer);
    queue_to_server(w);
}

// The network is stopped before the callback, so a handler may reconnect from inside it.
void NetManager::lost_server(const std::string& reason) {
    log_error("Disconnected from the server: {}", reason);
    stop();
    if (on_disconnected) on_disconnected(reason);
}

// ------------------------------------------------------------------ engine hooks

void NetManager::on_scene_loaded(const Json&) {
    assign_scene_keys();
    next_start_ = 0;
    if (server_) {
        adopt_scene_objects();
        int index = Engine::instance().active_scene_index();
        for (auto& [n, c] : connections_) {
            c->has_player = false;
            // The host's own client shares the scene just loaded, so it is ready without an
            // exchange of messages.
            if (!c->peer) {
                c->ready = true;
                continue;
            }
            // Stops state and spawns from going to a client that still has the old scene; its next
            // ready message brings the whole new world. A client not yet welcomed is skipped, as
            // accept_hello will tell it the scene.
            c->ready = false;
            if (!c->welcomed) continue;
            NetWriter w;
            net::write_scene(w, {index});
            queue(*c, w);
        }
        client_ready_ = true;
        local_player_wanted_ = auto_add_player && !player_template.empty();
    } else if (client_ && scene_from_server_ && Engine::instance().active_scene_index() == server_scene_) {
        scene_from_server_ = false;
        client_scene_ready();
    }
}

// The table is emptied as a whole, and the player slots are freed so that each client can get a
// player object in the next scene.
void NetManager::on_scene_unloading() {
    objects_.clear();
    client_ready_ = false;
    for (auto& [n, c] : connections_) c->has_player = false;
}

// Call once at the start of a frame, so that game code sees what has arrived. The host's player is
// made here and not in the load hook; the flag is cleared before the attempt, so a failure is not
// retried every frame.
void NetManager::begin_frame() {
    service();
    run_local_queue();
    if (local_player_wanted_ && server_ && client_) {
        local_player_wanted_ = false;
        if (auto* c = connection(kLocalConnection)) add_player(*c);
    }
}

// Sends the changed components of each object in one message per object. Entries carry the
// component's index, since unchanged ones are left out: with components 0 and 2 changed, the
// message holds indices 0 and 2.
void NetManager::send_state_updates() {
    bool anyone = false;
    for (auto& [n, c] : connections_) anyone = anyone || (c->peer && c->ready);
    for (auto& [n, ref] : objects_) {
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
            // Cleared even when no client is ready. Nothing is lost by that, because a client that
            // becomes ready later gets the full state.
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
        net::StateMsg m{id->id_, {}};
        // The entries refer to bytes held in bufs, which must stay alive and unchanged until
        // write_state has copied them into out.
        for (size_t k = 0; k < bufs.size(); ++k) m.entries.push_back({index[k], bufs[k].bytes()});
        NetWriter out;
        if (!net::write_state(out, m)) {
            log_error("State of object {} not sent: {}", id->id_, out.error());
            continue;
        }
        for (auto& [cn, c] : connections_)
            if (c->peer && c->ready) queue(*c, out);
    }
}

// Sends the pose of the objects this peer drives. On the server that goes to the ready clients; a
// client sends to the server, which relays it to the others. This runs every frame, and
// NetTransform decides from the elapsed time whether an update is due.
void NetManager::send_transforms() {
    float dt = Engine::instance().unscaled_delta_time();
    for (auto& [n, ref] : objects_) {
        NetIdentity* id = ref.get();
        if (!id || !id->has_authority()) continue;
        // A client sends only for objects that were spawned on it, and only once it has been
        // welcomed.
        if (!server_ && !(id->client_copy_ && welcomed_)) continue;
        auto* t = id->find_component<NetTransform>();
        if (!t || !t->update_due(dt)) continue;
        t->mark_sent();
        NetWriter w;
        net::write_transform(w, {id->id_, to_net(t->object().position()), to_net(t->object().rotation())});
        if (server_) {
            for (auto& [cn, c] : connections_)
                if (c->peer && c->ready && int(c->id) != id->owner_) queue(*c, w);
        } else {
            queue_to_server(w);
        }
    }
}

// Call once at the end of a frame. Flush comes last, so that the messages queued by game code,
// state and transforms leave in this frame. Time is unscaled, so a paused or slowed game still
// sends.
void NetManager::end_frame() {
    if (!server_ && !client_) return;
    if (server_) {
        state_clock_ += Engine::instance().unscaled_delta_time();
        // The small tolerance keeps rounding in the summed times from delaying an update by a
        // frame. The remainder carries over: with an interval of 0.1, a clock at 0.13 sends once
        // and keeps 0.03. After a long frame it is dropped: 0.35 leaves 0.25, more than an
        // interval, so the clock goes to 0 instead of sending in a burst.
        if (state_clock_ + 1e-6 >= state_interval) {
            state_clock_ -= state_interval;
            if (state_clock_ > state_interval) state_clock_ = 0;
            send_state_updates();
        }
    }
    send_transforms();
    flush();
}
