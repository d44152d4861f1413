/*
 * Takes the offset once on start; each late update then moves the canvas before turning it, so it
 * looks from its new position.
 */
#include "tank/playercanvas.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(playercanvas, type) {
    type.setting("player", &playercanvas::player).setting("playerCam", &playercanvas::playerCam);
}

void playercanvas::on_start() {
    if (player) offset = position() - player->position();
}

void playercanvas::on_late_update() {
    SceneObject* p = player.get();
    if (!p) return;
    object().set_position(p->position() + offset);
    if (SceneObject* cam = playerCam.get()) object().look_at(cam->position(), kWorldUp);
}
