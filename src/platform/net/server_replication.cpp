/*
 * Replicates the server's objects to the connected clients and takes back the transforms of
 * objects that clients own. Objects get a number and an entry in m_.objects_, and a spawn is
 * queued to each client that is ready; a client that becomes ready later gets the whole world
 * first, then the calls held for it. Spawns, destroys, owners, states and ordinary calls go
 * through queue(), while transforms and newest-value calls collect in the connection's transforms
 * list, which flush() empties. The host's own client has no peer and shares the server's objects,
 * so it is started directly instead of getting spawn messages.
 */
#include <enet/enet.h>

#include <algorithm>
#include <optional>

#include "platform/engine/log.h"
#include "platform/net/client_session.h"
#include "platform/net/net_component.h"
#include "platform/net/net_convert.h"
#include "platform/net/net_transform.h"
#include "platform/net/peer_log.h"
#include "platform/net/server_session.h"

// What the server keeps the same on every client: spawns and destroys, owners, state,
// transforms both ways, and the client calls, held for a client while it loads.

using net::from_net;
using net::to_net;

namespace {
constexpr size_t kTransformsPerMessage = 90;     // about 1 KB: one datagram, no fragments
constexpr size_t kUnreliablePacketBytes = 1200;  // what one unreliable datagram carries unfragmented
}  // namespace

// Every check comes before the first change, so a refused object is left as it was and uses up no
// number. The host's own client counts as an owner like the others, because it has an entry in
// connections_ too.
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
    // Clients still loading are passed over here: the object is in objects_ by now, so
    // send_world() includes it when they report ready.
    for (auto& [n, c] : connections_)
        if (c->peer && c->replica.ready) queue_spawn(*c, *id);
    // Comes after the spawns are queued: a client call made from on_client_start() then follows
    // the spawn in each client's queue and finds its object there.
    client_start(*id);
    return true;
}

// The identity has to know its number, owner and role while the copy is being created, so these
// are passed through the static preset_ instead of being set afterwards as in spawn(). The
// identity that took the preset reports itself in taken_by, which is how it is found again here.
void ServerSession::add_player(Connection& c) {
    const std::string& player_template = m_.player_template;
    if (player_template.empty()) {
        net::fault(LogLevel::Warning, "Client {} asked for a player object, but no player template is set", c.id);
        return;
    }
    if (c.replica.has_player) {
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
    // preset_ points at a local variable, so it must be cleared right after instantiate(); left
    // set, it would dangle once this method returns, and an identity created later could take it.
    NetIdentity::preset_ = &p;
    SceneObject* obj = Engine::instance().instantiate(t, pose.position, pose.rotation);
    NetIdentity::preset_ = nullptr;
    if (!obj) return;
    NetIdentity* id = p.taken_by;
    // The identity must sit on the root object. One on a child may have taken the preset, but then
    // the object it belongs to is not obj, and the copy is destroyed again. Its number is not
    // given back, so numbers can have gaps.
    if (!id || &id->object() != obj) {
        log_error("Player template \"{}\" has no NetIdentity on its root; no player object for client {}",
                  player_template, c.id);
        Engine::instance().destroy(obj);
        return;
    }
    // Must be set before queue_spawn() and client_start(), which both read player_ to decide who
    // gets the object as its local player.
    id->player_ = true;
    c.replica.has_player = true;
    m_.objects_[id->id_] = id->ref<NetIdentity>();
    for (auto* nc : id->net_components()) nc->clear_dirty_bits();
    for (auto& [n, other] : connections_)
        if (other->peer && other->replica.ready) queue_spawn(*other, *id);
    client_start(*id);
}

void ServerSession::client_start(NetIdentity& id) {
    // The host's own client shares the server's objects: it gets them at once, not by message.
    id.client_copy_ = true;
    id.local_player_ = id.player_ && id.owner_ == int(Replication::kLocalConnection);
    for (auto* c : id.net_components()) c->on_client_start();
}

// Gives numbers to the objects that are part of the scene, recognised by their scene key. Those
// already spawned are skipped, so running it again does not renumber them, and they start out
// without an owner.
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

// Builds the spawn for one client, since the flags depend on who receives it. Component states are
// written in the order of net_components(). If one of them fails, nothing is queued and this
// client goes without the object, rather than getting it with a state missing.
void ServerSession::queue_spawn(Connection& c, NetIdentity& id) {
    std::vector<NetWriter> bufs;
    std::optional<size_t> flight;  // the component that flies it, when it is ballistic
    for (auto* comp : id.net_components()) {
        if (auto* t = dynamic_cast<NetTransform*>(comp); t && t->ballistic) flight = bufs.size();
        bufs.emplace_back();
        comp->write_state(bufs.back(), true);
        if (!bufs.back().ok()) {
            log_error("Spawn of object {} not sent to client {}: {}", id.id_, c.id, bufs.back().error());
            return;
        }
    }
    // The spans point into the writers, so they are taken only after the loop: a growing bufs
    // could move the writers, and the message below still needs the bytes.
    std::vector<std::span<const uint8_t>> states;
    for (auto& b : bufs) states.emplace_back(b.bytes());
    uint8_t flags = 0;
    // A client that owns a non-player object gets authority alone; the owner of a player object
    // gets both flags, and other clients get 0.
    if (id.owner_ == int(c.id)) flags |= net::kFlagAuthority;
    if (id.owner_ == int(c.id) && id.player_) flags |= net::kFlagLocalPlayer;
    NetWriter w;
    bool ok;
    // A scene object is named by its key and sent without a pose or template. Other objects carry
    // both, since the client has to create them.
    if (!id.scene_key_.empty()) {
        ok = net::write(w, net::SpawnSceneMsg{id.id_, id.scene_key_, flags, states});
    } else {
        SceneObject& o = id.object();
        net::SpawnMsg m{id.id_, {}, to_net(o.position()), to_net(o.rotation()), flags, states, template_place(id.template_)};
        // Place 0 means the template is not in the table, and only then does the full name travel
        // with the message.
        if (m.template_index == 0) m.template_name = id.template_;
        ok = net::write(w, m, bounds());
    }
    if (!ok) {
        log_error("Spawn of object {} not sent to client {}: {}", id.id_, c.id, w.error());
        return;
    }
    // The flown time written above would be out of date by the time the queue leaves, so its
    // position is remembered and send_queue() adds the wait. Without a peer there is no queue to
    // correct.
    if (flight && c.peer && bufs[*flight].size() >= NetTransform::kFlownBytes) {
        // The component states are the message's last bytes, each after its packed length.
        size_t end = w.size();
        // Walks back from the end over the states that follow the ballistic one. In a 100-byte
        // message with one later state of 5 bytes and a 1-byte length, end becomes 94, and the
        // flown time is the last kFlownBytes before that.
        for (size_t j = bufs.size() - 1; j > *flight; --j) {
            NetWriter length;
            length.write_packed(uint32_t(bufs[j].size()));
            end -= bufs[j].size() + length.size();
        }
        // Must run before queue(): c.out.size() is still the offset at which this message will
        // begin.
        c.flights.push_back({c.out.size() + end - NetTransform::kFlownBytes, Engine::instance().unscaled_time()});
    }
    queue(c, w);
}

// Places count from 1, so that 0 is free to mean "not in the table": the first template is 1, the
// third is 3.
uint32_t ServerSession::template_place(const std::string& name) const {
    auto it = std::find(templates_.begin(), templates_.end(), name);
    return it == templates_.end() ? 0 : uint32_t(it - templates_.begin()) + 1;
}

void ServerSession::send_world(Connection& c) {
    for (auto& [n, ref] : m_.objects_)
        if (auto* id = ref.get(); id && id->server_copy_) queue_spawn(c, *id);
}

// The message is written while the identity still exists, and the object goes last, after the
// connections and objects_ have let go of its number.
void ServerSession::destroy(SceneObject* object) {
    NetIdentity* id = object->get_component<NetIdentity>();
    NetWriter w;
    net::write(w, net::DestroyMsg{id->id_});
    for (auto& [n, c] : connections_) {
        if (c->peer && c->replica.ready) queue(*c, w);
        // Waiting newest-value calls are keyed by object number and call name. Those for this
        // object are removed, or they would be sent after the destroy to an object that is gone.
        std::erase_if(c->replica.latest, [&](const auto& call) { return call.first.first == id->id_; });
    }
    // Lets the owner ask for a new player object; with has_player still set, add_player() would
    // refuse it.
    if (id->player_)
        if (auto* c = connection(uint32_t(id->owner_))) c->replica.has_player = false;
    m_.objects_.erase(id->id_);
    Engine::instance().destroy(object);
}

// Tells every ready client, not just the new owner: the previous one gets flags of 0 and so learns
// that it has lost authority. A client still loading needs no message, as its later spawn carries
// the flags of the owner at that time.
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
        if (!c->peer || !c->replica.ready) continue;
        uint8_t flags = 0;
        if (owner == int(c->id)) flags |= net::kFlagAuthority;
        if (owner == int(c->id) && id->player_) flags |= net::kFlagLocalPlayer;
        NetWriter w;
        net::write(w, net::OwnerMsg{id->id_, flags});
        queue(*c, w);
    }
}

// An object without an identity, or one this server has not spawned, is just moved here and
// nothing is sent.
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
    net::write(w, net::TransformMsg{id->id_, to_net(position), to_net(rotation)}, bounds());
    for (auto& [n, c] : connections_)
        if (c->peer && c->replica.ready) queue(*c, w);
}

// Clears has_player for the owner of a player object, as destroy() does, but sends no message and
// leaves objects_ alone.
void ServerSession::forget(NetIdentity& identity) {
    if (identity.server_copy_ && identity.player_)
        if (auto* c = connection(uint32_t(identity.owner_))) c->replica.has_player = false;
}

// Sends one call to each client by one of three ways: a newest-value call replaces the one waiting
// under the same object and name, an ordinary call is queued, and for a welcomed client that is
// still loading it is held. The host's own client has no peer, so it gets newest-value calls
// through queue() as well.
void ServerSession::send_client_call(NetIdentity& from, NetWriter& msg, const char* name, net::Delivery delivery) {
    if (!from.spawned() || !from.server_copy_) {
        log_warning("Client call {} not sent: {} has not been spawned by this server", name, from.object().name);
        return;
    }
    // Done once, before the loop, because the same finished bytes go to every receiver.
    if (!net::finish_message(msg)) {
        log_error("Client call {} not sent: {}", name, msg.error());
        return;
    }
    for (auto& [n, c] : connections_) {
        if (delivery == net::Delivery::Latest && c->peer) {
            // A client still loading gets the newest value once it is ready.
            if (c->replica.ready) c->replica.latest[{from.id_, name}] = msg.bytes();
        } else if (c->replica.ready) {
            queue(*c, msg);
            // A call (a hit, a death, a respawn) is news at once only to the player it is
            // about and to the one whose command made it; the others have it with the next
            // tick's transforms, in the same datagram.
            if (from.owner_ == int(c->id) || commanding_ == c->id) c->urgent = true;
        } else if (c->admission.welcomed && c->peer) {
            hold_call(*c, msg);  // it is loading the scene: the call waits for it
        }
    }
}

// Runs after send_transforms(), whose last batch it tries to share. These bytes bypass queue(), so
// the recording and the counters are kept up here. They travel without resending: a lost value
// stays lost until the call is made again.
void ServerSession::send_latest_calls() {
    for (auto& [n, c] : connections_) {
        if (c->replica.latest.empty()) continue;
        NetWriter w;
        for (auto& [key, bytes] : c->replica.latest) w.write_bytes(bytes);
        c->replica.latest.clear();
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

// When the hold is full, the new call is dropped and the earlier ones stay. The scope makes the
// warning count against this client's own log.
void ServerSession::hold_call(Connection& c, const NetWriter& msg) {
    if (c.replica.held.hold(msg.bytes())) return;
    PeerLog::Scope scope(&c.log);
    net::fault(LogLevel::Warning, "Client call not held for client {}: it has {} waiting while it loads", c.id,
               c.replica.held.size());
}

// Puts the calls into the reliable queue in the order in which they were made.
void ServerSession::release_held_calls(Connection& c) {
    for (auto& bytes : c.replica.held.take()) {
        NetWriter w;
        w.write_bytes(bytes);
        queue(c, w);
    }
}

// Collects the changed components of each object into one message, written once and queued to
// every ready client.
void ServerSession::send_state_updates() {
    // Without a ready client the loop still runs, so that the dirty bits are cleared; a client
    // that joins later gets the full state with its spawns.
    bool anyone = false;
    for (auto& [n, c] : connections_) anyone = anyone || (c->peer && c->replica.ready);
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
            // Cleared after the write, and also when the component wrote nothing or failed, so the
            // same change is not tried again next time.
            comps[i]->clear_dirty_bits();
            if (!w.ok()) {
                log_error("State of object {} component {} not sent: {}", id->id_, i, w.error());
                continue;
            }
            if (!wrote) continue;
            bufs.push_back(std::move(w));
            // Skipped components make the position in bufs differ from the component's own. If
            // components 0 and 2 of three have changed, index holds 0 and 2, which tells the
            // client where each state belongs.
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
            if (c->peer && c->replica.ready) queue(*c, out);
    }
}

// Gathers the due transforms once, then builds separate messages per client, because each one
// leaves out the objects that client owns. dt is the time since the last tick, not the length of
// the frame.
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
        // An object the server drives is sent when its own update is due. For one a client drives,
        // take_relay() yields the pose stored by hold_for_relay(), and with nothing to pass on the
        // object is skipped.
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
    // The send time in milliseconds goes with the batch: 12.5 seconds becomes 12500.
    uint32_t now_ms = uint32_t(Engine::instance().unscaled_time() * 1000.0);
    for (auto& [cn, c] : connections_) {
        if (!c->peer || !c->replica.ready) continue;
        net::TransformsMsg m{now_ms, {}};
        for (auto& d : due) {
            if (d.owner == int(c->id)) continue;  // its own tank it drives itself
            m.entries.push_back(d.entry);
            // A full batch leaves at once and the next begins empty: 200 entries make messages of
            // 90, 90 and 20.
            if (m.entries.size() == kTransformsPerMessage) {
                queue_transforms(*c, m);
                m.entries.clear();
            }
        }
        if (!m.entries.empty()) queue_transforms(*c, m);
    }
}

// Goes into the transforms list rather than through queue(), so that it is sent unreliably; the
// recording and counting that queue() would do are therefore repeated here.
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
    // The sender's time stamp is on its own clock; the connection's clock maps it to server time,
    // and the entries of the batch share the result.
    double at = c.replica.clock.map_ms(m.time_ms, now);
    for (auto& e : m.entries) {
        NetIdentity* id = m_.find(e.object);
        if (!id || !id->server_copy_) continue;  // destroyed here a moment ago
        // Drops just this entry; the rest of the batch may be for objects the client does own.
        if (id->owner_ != int(c.id)) {
            net::fault(LogLevel::Warning,
                       "Dropped a transform of object {} from client {}: it has no authority over it", e.object, c.id);
            continue;
        }
        apply_client_transform(c, *id, from_net(e.position), from_net(e.rotation), at,
                               e.has_aim ? std::optional<float>(e.aim) : std::nullopt);
    }
}

// Common end of both transform handlers, which have checked the owner already. Ballistic objects
// are not steered by clients, so updates for them are ignored without a warning.
void ServerSession::apply_client_transform(Connection& c, NetIdentity& id, Vec3 p, Quat r, double time,
                                           std::optional<float> aim) {
    auto* t = id.find_component<NetTransform>();
    if (!t || t->ballistic) return;
    // Inside the map, and no faster than the object can go: a forged jump is cut short.
    net::Bounds b = bounds();
    // Clamps each axis on its own: with x limited to 100, a position of (130, 5, 20) becomes (100,
    // 5, 20) if the other axes are in range.
    Vec3 inside{std::clamp(p.x, b.low.x, b.high.x), std::clamp(p.y, b.low.y, b.high.y),
                std::clamp(p.z, b.low.z, b.high.z)};
    double now = Engine::instance().unscaled_time();
    Vec3 allowed = inside;
    // limit_move() may shorten the move by changing allowed in place. A false result means the
    // update does not fit where the server last put the object, and it is dropped whole.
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
    // The server's copy and the relay get the same limited pose, so the other clients never see
    // the position that was refused. An update without an aim passes on the aim the component
    // already has.
    t->receive(allowed, r, time, aim);
    t->hold_for_relay(allowed, r, aim ? *aim : t->aim_yaw());
}

void ServerSession::handle(Connection& c, const net::ReadyMsg&) {
    // A repeated ready message is ignored, since it would queue every spawn a second time.
    if (c.replica.ready) return;
    c.replica.ready = true;
    // The world goes first: the held calls are addressed to objects that the client knows only
    // from these spawns.
    send_world(c);
    release_held_calls(c);
}

void ServerSession::handle(Connection& c, const net::AddPlayerMsg&) {
    if (c.admission.resumed && c.replica.has_player) return;  // it has its old one back
    // Before it is ready, the client has not been sent the world, and queue_spawn() would pass it
    // over for its own player object.
    if (!c.replica.ready) {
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
    // Must come before the clamp, which cannot help here: comparisons with NaN are false, so
    // std::clamp returns it unchanged.
    if (!net::finite(p)) {
        net::fault(LogLevel::Error, "Dropped a transform of object {} from client {}: the position is not a number",
                   m.object, c.id);
        return;
    }
    // This single-object message has no time stamp, so the time of arrival is used.
    apply_client_transform(c, *id, p, from_net(m.rotation), Engine::instance().unscaled_time());
}

namespace net {

// Limits both the number of calls and their total bytes, so that a client that loads slowly cannot
// make the server store without end. The bytes are copied, because the caller's buffer does not
// outlive the call.
bool HeldCalls::hold(std::span<const uint8_t> call) {
    if (calls_.size() >= kMaxCalls || bytes_ + call.size() > kMaxBytes) return false;
    calls_.emplace_back(call.begin(), call.end());
    bytes_ += call.size();
    return true;
}

std::vector<std::vector<uint8_t>> HeldCalls::take() {
    auto calls = std::move(calls_);
    // A moved-from vector has no guaranteed contents, so it is cleared explicitly; bytes_ has to
    // go back to 0 with it, or the next load would start with part of its room used up.
    calls_.clear();
    bytes_ = 0;
    return calls;
}

}  // namespace net
