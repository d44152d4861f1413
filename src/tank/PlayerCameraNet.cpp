#include "tank/PlayerCameraNet.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/net/net_identity.h"
#include "tank/PlayerCamera.h"

REGISTER_COMPONENT(PlayerCameraNet, type) { type.setting("offset", &PlayerCameraNet::offset); }

namespace {
// The identity sits on the networked object's root; a tagged child shares it.
NetIdentity* identity_of(SceneObject* o) {
    for (; o; o = o->parent())
        if (auto* id = o->get_component<NetIdentity>()) return id;
    return nullptr;
}
}  // namespace

void PlayerCameraNet::on_late_update() {
    if (!player) {
        checkForPlayers.clear();
        for (SceneObject* o : find_all_with_tag("Player")) checkForPlayers.push_back(o->ref());
        // Every local player's object is taken in turn, so the last one found wins.
        for (auto& candidate : checkForPlayers) {
            NetIdentity* id = identity_of(candidate.get());
            if (id && id->is_local_player()) player = candidate;
        }
    }
    SceneObject* target = player.get();
    if (!target) return;
    smoothedPosition = followcam::follow(object(), *target, offset, desiredPosition);
}
