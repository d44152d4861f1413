#include "online/rooms/PauseMenu.h"

#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/matchmaking/network_manager.h"

REGISTER_COMPONENT(PauseMenu, type) {
    type.operation("Continue", &PauseMenu::Continue).operation("LeaveRoom", &PauseMenu::LeaveRoom);
}

void PauseMenu::on_start() { networkManager = NetworkManager::current(); }

void PauseMenu::Continue() { object().set_active(false); }

// The time scale, the match's flags and the player registry stay as they are: the scene
// change that follows takes care of them.
void PauseMenu::LeaveRoom() {
    if (!networkManager) networkManager = NetworkManager::current();  // pressed in the frame it was shown
    if (!networkManager) return;
    const auto& info = networkManager->match_info();
    if (!info) return;
    networkManager->drop_connection(info->networkId, info->nodeId, 0);
    networkManager->stop_host();
}
