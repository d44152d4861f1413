/*
 * Applies the server's object messages on the client and sends back the poses of objects under its
 * authority. Each handler looks its object up by number in the table m_.objects_, which the spawn
 * handlers fill and the destroy handler empties. Handlers skip what is the server's own, by
 * server_copy_ or local_, because on a host the server side has already set it. Poses leave by two
 * ways: send_transforms gathers those due at the start of a frame for the transform channel, while
 * queue_pose puts one into the reliable stream just ahead of a command.
 */
#include <algorithm>

#include "platform/engine/log.h"
#include "platform/net/client_session.h"
#include "platform/net/net_component.h"
#include "platform/net/net_convert.h"
#include "platform/net/net_transform.h"
#include "platform/net/peer_log.h"

// The client's copies of the server's objects: spawned, changed, moved and destroyed as the
// server says, and the poses of those this client drives sent back.

using net::from_net;
using net::to_net;

void ClientSession::queue_pose(NetIdentity& from) {
    // The server runs a command where the sender's player saw its object when giving it (a
    // shell leaves the muzzle as it was): its pose goes first, in order with the command.
    auto* t = from.find_component<NetTransform>();
    if (!t || t->ballistic || !from.has_authority()) return;
    // One pose per object and frame is enough: a second command in the same frame follows the pose
    // already queued. end_frame empties the list.
    for (uint32_t id : posed_this_frame_)
        if (id == from.id_) return;
    posed_this_frame_.push_back(from.id_);
    // Stamped with the present time, not pose_time_ms(), because the pose is taken in the middle
    // of this frame. At 10.00 s with a 0.02 s frame this gives 10000, where pose_time_ms() would
    // give 9980.
    net::TransformsMsg m{uint32_t(Engine::instance().unscaled_time() * 1000.0), {t->entry(from.id_)}};
    NetWriter w;
    if (!net::write(w, m, bounds_)) return;
    // The same buffer as the command that send_command queues next, so the reliable channel keeps
    // the two in order.
    queue(w);
    // The server relays it as any other update: the next is due an interval after it.
    t->mark_sent(Engine::instance().unscaled_delta_time());
}

uint32_t ClientSession::pose_time_ms() const {
    // Sent at the start of a frame, the poses are those the last frame left.
    const Engine& e = Engine::instance();
    // In the first frame the difference can fall below zero, and converting a negative double to
    // an unsigned integer is undefined, hence the floor at 0.
    return uint32_t(std::max(0.0, e.unscaled_time() - e.unscaled_delta_time()) * 1000.0);
}

// Gathers every due pose into one message with one time stamp. The bytes wait in transforms_out_
// until hand_over gives them to ENet, so this has to run before the frame's hand-over.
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
    // This message bypasses queue(), so it is recorded and counted here, and before the move below
    // takes the bytes away.
    m_.record(true, 0, w.bytes());
    stats_.bytes_sent += w.size();
    ++stats_.messages_sent;
    transforms_out_.push_back(std::move(w.bytes()));
}

void ClientSession::handle(const net::TransformsMsg& m) {
    if (local_) return;
    // The stamp is in the sender's milliseconds; the clock turns it into this client's time, once
    // for all entries since they share it.
    double at = clock_.map_ms(m.time_ms, Engine::instance().unscaled_time());
    for (auto& e : m.entries) {
        NetIdentity* id = m_.find(e.object);
        // An object this client drives is skipped: its own pose is newer than one relayed by the
        // server, which would pull it back.
        if (!id || id->server_copy_ || id->has_authority()) continue;
        if (auto* t = id->find_component<NetTransform>())
            t->receive(from_net(e.position), from_net(e.rotation), at,
                       e.has_aim ? std::optional<float>(e.aim) : std::nullopt);
    }
}

void ClientSession::handle(const net::DestroyMsg& m) {
    NetIdentity* id = m_.find(m.object);
    if (!id || id->server_copy_) return;
    // The number leaves the table before the object goes, so a lookup during the destruction no
    // longer finds it. The pointer was fetched above for this reason.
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
    // Entries carry the component's position in net_components(), counted from 0: with two
    // components, 2 is out of range. A bad entry is skipped and the rest are still applied.
    for (auto& e : m.entries) {
        if (e.component >= comps.size()) {
            net::fault(LogLevel::Error, "Dropped the state of object {}: it has no networked component {}", m.object,
                       e.component);
            continue;
        }
        // Each entry gets its own reader over its own bytes, so a component that reads too little
        // or too much cannot shift the next one. The false marks a change, where a spawn passes
        // true for the full state.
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
    // Both flags are replaced, so a missing bit takes the right away. Authority decides whether
    // this client sends the object's poses or accepts them from the server.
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

// States are matched to components by position alone, so the counts must agree before the first is
// read. The first component that fails ends the reading, and the caller then gives up the spawn.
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
    // The index counts from 1, and 0 means that the message carries the name itself. With three
    // templates, 3 picks templates_[2] and 4 is dropped.
    if (m.template_index > templates_.size()) {
        net::fault(LogLevel::Error, "Dropped the spawn of object {}: template {} is not in the server's table of {}",
                   m.object, m.template_index, templates_.size());
        return;
    }
    const std::string& template_name = m.template_index ? templates_[m.template_index - 1] : m.template_name;
    if (!m_.is_spawnable(template_name)) {
        net::fault(LogLevel::Error,
                   "Dropped the spawn of object {}: template \"{}\" is not registered as spawnable here", m.object,
                   template_name);
        return;
    }
    // 0 stands for an object without a number, so it can't be given out. A number already in the
    // table is refused rather than overwritten, which would lose track of the first object.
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
    // A template that can't be loaded costs this one spawn; the exception must not travel up
    // through the message loop.
    try {
        t = Template::find(template_name);
    } catch (const SceneLoadError& e) {
        net::fault(LogLevel::Error, "Dropped the spawn of object {}: {}", m.object, e.what());
        return;
    }
    NetIdentity::Preset p;
    p.id = m.object;
    p.client_copy = true;
    p.local_player = m.flags & net::kFlagLocalPlayer;
    p.authority = m.flags & net::kFlagAuthority;
    p.template_name = template_name;
    // The identity is created inside instantiate(), so its number and flags reach it through this
    // static pointer. It points at a local variable and must be cleared before the function
    // returns, or a later identity could pick up a dead preset.
    NetIdentity::preset_ = &p;
    SceneObject* obj = Engine::instance().instantiate(t, pos, from_net(m.rotation));
    NetIdentity::preset_ = nullptr;
    if (!obj) return;
    NetIdentity* id = p.taken_by;
    // taken_by tells which identity used the preset. One on a child object doesn't count, because
    // the number has to stand for the whole spawned object.
    if (!id || &id->object() != obj) {
        net::fault(LogLevel::Error, "Dropped the spawn of object {}: template \"{}\" has no NetIdentity on its root",
                   m.object, template_name);
        Engine::instance().destroy(obj);
        return;
    }
    if (!read_full_states(*id, m.states, "spawn")) {
        // The object was never entered in the table, so it gives up its number before it is
        // destroyed.
        id->id_ = 0;
        Engine::instance().destroy(obj);
        return;
    }
    // Registered once its state is complete, and started last, so on_client_start finds the values
    // set and the object reachable by its number.
    m_.objects_[m.object] = id->ref<NetIdentity>();
    for (auto* c : id->net_components()) c->on_client_start();
}

// A scene object already exists here, so it is not instantiated but found by its scene key and
// given the server's number.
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
