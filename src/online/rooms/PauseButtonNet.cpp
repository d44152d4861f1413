#include "online/rooms/PauseButtonNet.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(PauseButtonNet, type) {
    type.setting("pauseMenu", &PauseButtonNet::pauseMenu).operation("PauseGame", &PauseButtonNet::PauseGame);
}

// No time stop and no message to the other peers: the match goes on under the menu.
void PauseButtonNet::PauseGame() {
    if (auto* menu = pauseMenu.get()) menu->set_active(true);
}
