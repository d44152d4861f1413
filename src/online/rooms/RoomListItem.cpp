#include "online/rooms/RoomListItem.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(RoomListItem, type) {
    type.setting("roomNameText", &RoomListItem::roomNameText)
        .setting("fullMark", &RoomListItem::fullMark)
        .setting("hostNameText", &RoomListItem::hostNameText)
        .operation("JoinRoom", &RoomListItem::JoinRoom);
}

void RoomListItem::Setup(const MatchSummary& _match, JoinGameDelegate _joinRoomCallback) {
    match = _match;
    joinGameCallback = std::move(_joinRoomCallback);
    // "Arena (2/8 )": the blank before the closing parenthesis is the caption's own.
    if (auto* t = roomNameText.get())
        t->text = match.name + " (" + std::to_string(match.currentSize) + "/" + std::to_string(match.maxSize) + " )";
    // Two rooms of one name are told apart by who hosts them.
    if (auto* t = hostNameText.get()) t->text = match.hostName;
    bool full = is_full(match);
    if (auto* b = get_component<Button>()) b->interactable = !full;
    if (auto* mark = fullMark.get()) mark->set_active(full);
}

void RoomListItem::JoinRoom() {
    // Before Setup the callback is empty, and calling an empty std::function would throw.
    if (joinGameCallback) joinGameCallback(match);
}
