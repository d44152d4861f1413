// The match scene's menu: continue, or leave the room. Leaving gives this peer's place back
// to the matchmaking service and stops its host or client; the network manager then takes
// the player back to the online menu.
#pragma once
#include "platform/engine/component.h"

class OnlinePlay;

class PauseMenu : public Component {
public:
    void on_start() override;

    void Continue();
    void LeaveRoom();
    // Gives the held room's place back and stops the host or client; nothing without a room.
    static void Leave(OnlinePlay* manager);

private:
    OnlinePlay* networkManager = nullptr;
};
