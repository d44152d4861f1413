/*
 * Moves the object after the frame's updates; without a player it stays where it is.
 */
#include "tank/MiniMapScript.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(MiniMapScript, type) { type.setting("player", &MiniMapScript::player); }

void MiniMapScript::on_start() {
    if (player) offset = position() - player->position();
}

void MiniMapScript::on_late_update() {
    if (SceneObject* p = player.get()) object().set_position(p->position() + offset);
}
