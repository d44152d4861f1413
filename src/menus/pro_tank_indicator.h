// What the two pro-tank indicators share: on start, the tank is shown as available (its lock
// panel and its get-tokens button hidden) while the player owns at least one pro token.
#pragma once
#include "platform/engine/ref.h"
#include "platform/engine/scene_object.h"

namespace pro_tank {

// Reads "ProTokens" (default 0) into `proTokens`; with one or more hides the panel, then the button.
void check(int& proTokens, const Ref<SceneObject>& lockedPanel, const Ref<SceneObject>& unlockButton);

}  // namespace pro_tank
