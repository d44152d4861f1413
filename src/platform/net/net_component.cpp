/*
 * Answers role questions and sends messages for a component through the identity found on its
 * object or the nearest ancestor. A call starts in begin_command or begin_client_call, has its
 * arguments appended by the caller, and goes to the current Replication through the matching send
 * method. Without an identity the role checks give false.
 */
#include "platform/net/net_component.h"

#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/net/replication.h"

NetIdentity* NetComponent::identity() const {
    for (SceneObject* o = &object(); o; o = o->parent())
        if (auto* id = o->get_component<NetIdentity>()) return id;
    return nullptr;
}

uint32_t NetComponent::net_id() const {
    auto* id = identity();
    // 0 stands for no identity. A frame begun in that state carries 0, and send_command or
    // send_client_call then drops it.
    return id ? id->net_id() : 0;
}

bool NetComponent::is_client() const {
    auto* id = identity();
    return id && id->is_client() && net::client_active();
}

bool NetComponent::is_local_player() const {
    auto* id = identity();
    return id && id->is_local_player();
}

bool NetComponent::has_authority() const {
    auto* id = identity();
    return id && id->has_authority();
}

NetWriter NetComponent::begin_command(int32_t hash) const {
    NetWriter w;
    net::begin_call(w, net::kCommandMessage, hash, net_id());
    return w;
}

NetWriter NetComponent::begin_client_call(int32_t hash) const {
    NetWriter w;
    net::begin_call(w, net::kClientCallMessage, hash, net_id());
    return w;
}

void NetComponent::send_command(NetWriter& msg, const char* name) {
    Replication* m = Replication::current();
    NetIdentity* id = identity();
    if (!m || !id) {
        log_warning("Command {} not sent: {} has no network identity", name, object().name);
        return;
    }
    m->send_command(*id, msg, name);
}

void NetComponent::send_client_call(NetWriter& msg, const char* name, net::Delivery delivery) {
    Replication* m = Replication::current();
    NetIdentity* id = identity();
    if (!m || !id) {
        log_warning("Client call {} not sent: {} has no network identity", name, object().name);
        return;
    }
    m->send_client_call(*id, msg, name, delivery);
}

namespace net {
namespace {
bool running_from_peer = false;
}
bool from_peer() { return running_from_peer; }
// The old mark is saved because bodies nest: one received from a peer (true) may send a command
// that runs at once on the host (false), and the outer body must read true again afterwards.
detail::FromPeer::FromPeer(bool v) : saved_(running_from_peer) { running_from_peer = v; }
detail::FromPeer::~FromPeer() { running_from_peer = saved_; }

bool client_active() {
    auto* m = Replication::current();
    return m && m->client_active();
}
}  // namespace net
