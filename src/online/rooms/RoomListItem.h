// One room of the online menu's list: its caption, and a tap that asks to join it. A full
// room is shown as full, and its entry takes no taps.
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
    Ref<SceneObject> fullMark;  // shown on a full room's entry; optional
    Ref<TextLabel> hostNameText;  // the host's online name; optional

    static bool is_full(const MatchSummary& m) { return m.maxSize > 0 && m.currentSize >= m.maxSize; }

    void Setup(const MatchSummary& _match, JoinGameDelegate _joinRoomCallback);
    void JoinRoom();
};
