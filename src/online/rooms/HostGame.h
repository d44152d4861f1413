// The online menu's host panel: the room to create (name and size) and the online name that
// other players see, saved under its own key.
#pragma once
#include <cstdint>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class OnlinePlay;

class HostGame : public Component {
public:
    uint32_t roomSize = 8;  // players, the host included
    std::string roomName;
    std::string username;  // typed, not yet saved
    Ref<InputField> usernameField;  // the name field; shows the saved name
    Ref<TextLabel> usernameNotice;  // says the name was saved; optional

    void on_start() override;

    void SetRoomName(std::string _name);
    void CreateRoom();
    void SetUsername(std::string _username);
    void SaveUsername();
    void ShowUsername();

private:
    OnlinePlay* networkManager = nullptr;
};
