// The online menu's Quick match: one tap to a match. It asks the service for the open rooms
// and joins the one with the most people in it that still has a free place (a room server's
// room of bots counts), through the room list's own join and its wait; when there is none, it
// hosts a room in the player's own game that fills with bots and starts its matches by
// itself. When nothing works, the room list's status says why.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/matchmaking/matchmaking_messages.h"
#include "platform/ui/widgets.h"

class JoinGame;

class QuickMatch : public Component {
public:
    static constexpr int kListSize = 100;  // rooms looked at: the largest page the service gives
    static constexpr int kMinRoomSize = 3, kMaxRoomSize = 16;
    static constexpr float kHostAnswerSeconds = 15;  // real seconds the service has to create the room

    Ref<JoinGame> join;      // the room list: its join, its wait and its status
    Ref<TextLabel> status;   // where Quick match says what it does
    std::string roomName = "Quick match";
    int roomSize = 6;        // places of the room it hosts, the player's own among them (3 to 16)
    int bots = 4;            // bots filling it, fewer than roomSize - 1 (one place stays open)

    // The room to join: not full, the most people, the first listed among equals (the
    // service's order is a fair draw). None when every room is full or there is none.
    static std::optional<MatchSummary> choose(const std::vector<MatchSummary>& rooms);

    void FindMatch();
    void on_update() override;

private:
    void on_list(const std::vector<MatchSummary>* rooms, const std::string& why);
    void host();
    void set_status(const std::string& text);
    uint64_t request_ = 0;     // the newest listing asked for
    bool hosting_ = false;     // a room asked for; its answer not yet in
    float host_wait_ = 0;      // seconds since
};
