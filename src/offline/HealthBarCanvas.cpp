/*
 * Finds the camera once, at start, and keeps a reference to it; while that reference is empty the
 * canvas keeps its rotation.
 */
#include "offline/HealthBarCanvas.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(HealthBarCanvas, type) {}

void HealthBarCanvas::on_start() {
    SceneObject* cam = find_by_name("PlayerCamera");
    EnemyLookingPosition = cam ? cam->ref() : Ref<SceneObject>();
}

void HealthBarCanvas::on_late_update() {
    if (SceneObject* cam = EnemyLookingPosition.get()) object().look_at(cam->position(), kWorldUp);
}
