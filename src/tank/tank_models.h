// The tank models the menus show, one per catalogue kind.
#pragma once
#include <vector>

#include "platform/engine/ref.h"
#include "platform/engine/scene_object.h"

// Copies the model of every kind under `parent`, at its origin and inactive, in garage order,
// named "Tank" and the garage index. A kind whose model cannot be loaded gets an empty entry.
std::vector<Ref<SceneObject>> make_tank_models(SceneObject& parent);
