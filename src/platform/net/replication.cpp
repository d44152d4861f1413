/*
 * Runs a game's networking as host, client or neither, by holding one server session and one
 * client session and passing each call to the one that is active. On a host both are active, and
 * the server session takes precedence for packets, statistics, scene loads and the end of the
 * frame. Both sessions work on the shared objects_ table, which maps net ids to live identities. A
 * role begins with start_host() or start_client(), which refuse to run over another, and ends with
 * stop(). In between, the engine hooks drive the sessions frame by frame and scene by scene.
 */
#include "platform/net/replication.h"

#include <cstdio>

#include "platform/engine/log.h"
#include "platform/net/client_session.h"
#include "platform/net/net_component.h"
#include "platform/net/net_start_position.h"
#include "platform/net/peer_log.h"
#include "platform/net/server_session.h"

namespace {
// The manager that current() and net::server_active() answer for; null when there is none.
Replication* g_current = nullptr;
}  // namespace

// Both sessions take a reference to this object before it is fully built. A second manager works
// on its own but never becomes current, not even after the first is destroyed.
Replication::Replication()
    : server_(std::make_unique<ServerSession>(*this)), client_(std::make_unique<ClientSession>(*this)) {
    if (g_current) log_error("A second network manager was made; the first stays the current one");
    else g_current = this;
}

// Stopping comes first, while capture_file_ is still open, so that messages recorded during the
// stop can still be written. g_current is cleared only by the manager it points to, so destroying
// a second one leaves the first in place.
Replication::~Replication() {
    stop();
    if (capture_file_) std::fclose(capture_file_);
    if (g_current == this) g_current = nullptr;
}

Replication* Replication::current() { return g_current; }

// ------------------------------------------------------------------ settings

bool Replication::register_spawnable(const std::string& name) {
    // Looking a template up can fail in two ways, a null result or a SceneLoadError; either is
    // logged and leaves spawnable_ unchanged.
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

bool Replication::is_spawnable(const std::string& name) const {
    // The empty name is refused first, because it would otherwise equal a player_template that is
    // not set. The player template counts as spawnable without being registered.
    return !name.empty() && (spawnable_.count(name) || name == player_template);
}

// ------------------------------------------------------------------ roles

bool Replication::start_host(uint16_t port, const std::string& bind_address, int scene) {
    if (running()) {
        log_error("Cannot start a host: the network is already running");
        return false;
    }
    // The local client starts before the server. If the server then fails, running() is already
    // true through the client, so stop() does not return early and undoes both.
    client_->start_local();
    if (!server_->start(port, bind_address, scene)) {
        stop();
        return false;
    }
    return true;
}

bool Replication::start_client(const std::string& address, uint16_t port) {
    if (running()) {
        log_error("Cannot start a client: the network is already running");
        return false;
    }
    return client_->start(address, port);
}

void Replication::stop() {
    if (!running()) return;
    // Read before the sessions stop, since afterwards active() could no longer tell which role has
    // ended.
    bool was_server = server_->active();
    server_->stop();
    client_->stop();
    release_objects();
    if (was_server) log_info("Host stopped");
    else log_info("Client stopped");
}

// Returns identities that are still alive to an unspawned state, with id 0, no owner and no role
// flags, before the table is emptied. An entry whose object is already gone gives null and is
// skipped.
void Replication::release_objects() {
    for (auto& [n, ref] : objects_)
        if (auto* id = ref.get()) {
            id->id_ = 0;
            id->server_copy_ = id->client_copy_ = id->local_player_ = id->authority_ = id->player_ = false;
            id->owner_ = kNoOwner;
        }
    objects_.clear();
}

bool net::server_active() {
    auto* m = Replication::current();
    return m && m->server_->active();
}

bool Replication::client_active() const { return client_->active(); }
bool Replication::is_host() const { return server_->active() && client_->active(); }
bool Replication::running() const { return server_->active() || client_->active(); }
bool Replication::connected() const { return client_->connected(); }
bool Replication::ready() const { return client_->ready(); }
uint16_t Replication::port() const { return server_->port(); }
uint32_t Replication::connection_id() const { return client_->connection_id(); }
std::vector<uint32_t> Replication::connections() const { return server_->connections(); }
int Replication::places_taken() const { return server_->places_taken(); }
int Replication::players() const { return server_->players(); }

// A pure client has one link, to the server, so the connection argument is ignored there.
ConnectionStats Replication::stats(uint32_t connection) const {
    if (!server_->active()) return client_->stats();
    return server_->stats(connection);
}

double Replication::server_round_trip() const { return server_->active() ? 0.0 : client_->round_trip(); }

// Null both for an unknown id and for an entry whose object no longer exists.
NetIdentity* Replication::find(uint32_t net_id) const {
    auto it = objects_.find(net_id);
    return it == objects_.end() ? nullptr : it->second.get();
}

// ------------------------------------------------------------------ objects

bool Replication::spawn(SceneObject* object, const Template& from, int owner) {
    if (!object) return false;
    if (!server_->active()) {
        log_error("Spawn of {} refused: no server is active", object->name);
        return false;
    }
    return server_->spawn(object, from, owner);
}

// An object that has no identity or was not spawned is purely local, so the engine destroys it
// directly. A spawned one goes through the server session instead.
void Replication::destroy(SceneObject* object) {
    if (!object) return;
    NetIdentity* id = object->get_component<NetIdentity>();
    if (!id || !id->spawned()) {
        Engine::instance().destroy(object);
        return;
    }
    if (!id->server_copy_ || !server_->active()) return;  // a client's copy goes when the server says so
    server_->destroy(object);
}

void Replication::set_owner(SceneObject* object, int owner) { server_->set_owner(object, owner); }

void Replication::teleport(SceneObject* object, Vec3 position, Quat rotation) {
    if (!object) return;
    if (!server_->active()) {
        log_warning("{} not moved: only the server moves a networked object", object->name);
        return;
    }
    server_->teleport(object, position, rotation);
}

// Only the load is started here; the sessions react through on_scene_unloading() and
// on_scene_loaded().
void Replication::change_scene(int build_index) {
    if (!server_->active()) {
        log_error("Scene change to {} refused: no server is active", build_index);
        return;
    }
    Engine::instance().load_scene(build_index);
}

// Hands out start positions in turn: with 3 in the scene and next_start_ at 4, the pick is index
// 1. Without any, the default pose is returned and the counter stays put.
StartPose Replication::next_start_position() {
    auto list = Engine::instance().find_components<NetStartPosition>();
    if (list.empty()) return {};
    NetStartPosition* s = list[next_start_ % list.size()];
    ++next_start_;
    return {s->position(), s->rotation()};
}

void Replication::forget(NetIdentity& identity) {
    auto it = objects_.find(identity.id_);
    // The entry must refer to this very identity; otherwise an object with a stale or zero id
    // could remove another object's entry.
    if (it == objects_.end() || it->second.get() != &identity) return;
    server_->forget(identity);
    objects_.erase(it);
}

void Replication::assign_scene_keys() {
    // Peers that load the same scene file build its objects in the same order, so a path and
    // the count of earlier objects with the same path name one object on every peer.
    std::map<std::string, int> seen;
    for (auto* id : Engine::instance().find_components<NetIdentity>(true)) {
        // Spawned objects and those made from a template are left out before counting, so they
        // cannot shift the numbers of the scene's own objects. Two objects at path "Room/Crate"
        // get "Room/Crate#0" and "Room/Crate#1".
        if (id->spawned() || !id->template_.empty()) continue;
        std::string path = id->object().path();
        id->scene_key_ = path + "#" + std::to_string(seen[path]++);
    }
}

// ------------------------------------------------------------------ messages

void Replication::send_command(NetIdentity& from, NetWriter& msg, const char* name) {
    client_->send_command(from, msg, name);
}

void Replication::send_client_call(NetIdentity& from, NetWriter& msg, const char* name, net::Delivery delivery) {
    if (!server_->active()) {
        log_warning("Client call {} not sent: no server is active", name);
        return;
    }
    server_->send_client_call(from, msg, name, delivery);
}

void Replication::receive(uint32_t from, std::span<const uint8_t> packet) {
    std::string err;
    // Read once, so the whole packet is handled in one role even if a message in it stops the
    // server. The client's state is checked again for each message.
    bool server = server_->active();
    PeerLog::Scope scope(server ? server_->peer_log(from) : nullptr);
    bool whole = net::for_each_message(
        packet,
        [&](std::span<const uint8_t> msg) {
            if (server) server_->receive(from, msg);
            else if (client_active()) client_->receive(msg);
        },
        &err);
    if (!whole)
        net::fault(LogLevel::Error, "Dropped the rest of a packet from {}: {}",
                   server ? "client " + std::to_string(from) : "the server", err);
}

void Replication::run_local_queue() { client_->run_local_queue(); }

// Replaces any capture in progress. An empty path just ends it, and an existing file is
// overwritten. If opening fails, capture_file_ is null and record() skips the file.
void Replication::set_capture_file(const std::string& path) {
    if (capture_file_) std::fclose(capture_file_);
    capture_file_ = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (!path.empty() && !capture_file_) log_error("Cannot write the network capture {}", path);
}

// Splits a packet so that the callback and the file get one entry per message. The early return
// spares that work when neither is set.
void Replication::record(bool sent, uint32_t connection, std::span<const uint8_t> bytes) {
    if (!capture && !capture_file_) return;
    net::for_each_message(
        bytes,
        [&](std::span<const uint8_t> m) {
            if (capture) capture({sent, connection, m});
            if (capture_file_) {
                std::fprintf(capture_file_, "%s %u %s\n", sent ? "send" : "recv", connection, net::to_hex(m).c_str());
                // Flushed line by line, so that a crash does not lose the messages leading up to
                // it.
                std::fflush(capture_file_);
            }
        },
        nullptr);
}

// ------------------------------------------------------------------ engine hooks

void Replication::on_scene_loaded(const Json&) {
    // Keys are assigned before either session hears of the scene, so both find them in place. On a
    // host only the server session is told.
    assign_scene_keys();
    next_start_ = 0;
    if (server_->active()) server_->on_scene_loaded();
    else if (client_active()) client_->on_scene_loaded();
}

void Replication::on_scene_unloading() {
    // The table is emptied without resetting the identities as release_objects() does, since the
    // scene is being unloaded.
    objects_.clear();
    client_->on_scene_unloading();
    server_->on_scene_unloading();
}

// On a host the order is server, local client, then the server's follow-up to what the client did.
// Activity is checked anew before each step, because the step before may have stopped a session.
void Replication::begin_frame() {
    if (server_->active()) server_->begin_frame();
    if (client_active()) client_->begin_frame();
    if (server_->active()) server_->after_local_client();
}

// On a host only the server session ends the frame, unlike begin_frame(), where both take part.
void Replication::end_frame() {
    if (server_->active()) server_->end_frame();
    else if (client_active()) client_->end_frame();
}
