/*
 * Publishes the scene's panel and the match flags as statics, which the start of a scene and the
 * host's button press update.
 */
#include "online/rooms/LobbyPanel.h"

#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"

REGISTER_COMPONENT(LobbyPanel, type) { type.operation("StartMatch", &LobbyPanel::StartMatch); }

void LobbyPanel::on_start() {
    lobbypanel = object().ref();
    isMatchStarted = false;  // a new match scene starts in the lobby
}

void LobbyPanel::StartMatch() {
    object().set_active(false);
    isMatchStarted = true;
    startMatch = true;
}
