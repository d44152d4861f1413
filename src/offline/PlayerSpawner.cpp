#include "offline/PlayerSpawner.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(PlayerSpawner, type) {}

void PlayerSpawner::on_start() {
    // No battle start has run in this program yet: there is nothing to spawn.
    if (!player) return;
    SceneObject* tank = instantiate(player, position(), identity_rotation());
    SpawnedPlayer = tank ? tank->ref() : Ref<SceneObject>();
}
