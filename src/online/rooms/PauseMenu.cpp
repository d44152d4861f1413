#include "online/rooms/PauseMenu.h"

#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/matchmaking/online_play.h"

REGISTER_COMPONENT(PauseMenu, type) {
    type.operation("Continue", &PauseMenu::Continue).operation("LeaveRoom", &PauseMenu::LeaveRoom);
}

void PauseMenu::on_start() { networkManager = OnlinePlay::current(); }

void PauseMenu::Continue() { object().set_active(false); }

// The time scale, the match's flags and the player registry stay as they are: the scene
// change that follows takes care of them.
void PauseMenu::LeaveRoom() {
    if (!networkManager) networkManager = OnlinePlay::current();  // pressed in the frame it was shown
    Leave(networkManager);
}

void PauseMenu::Leave(OnlinePlay* manager) {
    if (!manager) return;
    const auto& info = manager->match_info();
    if (!info) return;
    manager->drop_connection(info->networkId, info->nodeId, 0);
    manager->stop_host();
}
