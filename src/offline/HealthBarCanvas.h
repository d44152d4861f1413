// Turns an enemy's health-bar canvas to face the follow camera (the object named
// "PlayerCamera"), late in every frame.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"

class HealthBarCanvas : public Component {
public:
    void on_start() override;
    void on_late_update() override;

private:
    Ref<SceneObject> EnemyLookingPosition;
};
