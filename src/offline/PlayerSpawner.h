// The spawn point of the player's tank: on start it copies the template the battle manager
// chose at its own position, upright and facing world +Z whatever its own rotation.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/template.h"

class PlayerSpawner : public Component {
public:
    static inline Template player;
    static inline Ref<SceneObject> SpawnedPlayer;

    void on_start() override;
};
