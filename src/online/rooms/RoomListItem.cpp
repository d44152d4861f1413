/*
 * Keeps a room's details beside the callback that joins it, so that a tap can pass back the room
 * this entry was set up with.
 */
#include "online/rooms/RoomListItem.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(RoomListItem, type) {
    type.setting("roomNameText", &RoomListItem::roomNameText).operation("JoinRoom", &RoomListItem::JoinRoom);
}

void RoomListItem::Setup(const MatchSummary& _match, JoinGameDelegate _joinRoomCallback) {
    match = _match;
    joinGameCallback = std::move(_joinRoomCallback);
    // "Arena (2/8 )": the blank before the closing parenthesis is the caption's own.
    if (auto* t = roomNameText.get())
        t->text = match.name + " (" + std::to_string(match.currentSize) + "/" + std::to_string(match.maxSize) + " )";
}

void RoomListItem::JoinRoom() {
    // Before Setup the callback is empty, and calling an empty std::function would throw.
    if (joinGameCallback) joinGameCallback(match);
}
