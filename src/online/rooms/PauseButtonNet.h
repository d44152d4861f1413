// The match scene's pause button: it only shows the menu. An online match never pauses.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/scene_object.h"

class PauseButtonNet : public Component {
public:
    Ref<SceneObject> pauseMenu;

    void PauseGame();
};
