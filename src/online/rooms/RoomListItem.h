// One room of the online menu's list: its caption, and a tap that asks to join it.
#pragma once
#include <string>

#include "online/rooms/JoinGameDelegate.h"
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class RoomListItem : public Component {
public:
    JoinGameDelegate joinGameCallback;
    Ref<TextLabel> roomNameText;
    MatchSummary match;

    void Setup(const MatchSummary& _match, JoinGameDelegate _joinRoomCallback);
    void JoinRoom();
};
