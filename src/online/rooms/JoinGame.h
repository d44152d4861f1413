// The online menu's room list: a refresh asks the service for the open rooms and replaces
// the list with the answer, each room an entry copied from a template; tapping one joins it
// and counts down the ten seconds that the join may take before the list comes back. A join
// that cannot work (the room is full, its host has gone or cannot be reached) says so the
// moment it is known and stops counting.
#pragma once
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/engine/template.h"
#include "platform/matchmaking/matchmaking_client.h"
#include "platform/ui/widgets.h"

class OnlinePlay;

class JoinGame : public Component {
public:
    static constexpr int kJoinWaitSeconds = 10;

    std::vector<Ref<SceneObject>> roomList;  // the entries shown now
    Ref<TextLabel> status;
    Template roomListItemTemplate;  // one entry; carries a RoomListItem
    Ref<SceneObject> roomListParent;

    void on_start() override;

    void RefreshRoomList();
    void HandleListMatchesComplete(bool success, const std::string& extendedInfo,
                                   const std::vector<MatchSummary>* responseData);
    void ClearRoomList();
    void JoinRoom(const MatchSummary& _match);
    Routine WaitForJoin();

private:
    void set_status(const std::string& text);
    // Asks for a listing; with `notice` the status shows it again once the list is in.
    void request_list(std::string notice);
    // Waits one second of game time, or less when the join's failure comes first (then true).
    bool join_failed();
    OnlinePlay* networkManager = nullptr;
    uint64_t listRequest_ = 0;  // the newest listing asked for; older answers are dropped
    std::string notice_;        // why the last join failed, kept over the listing after it
    std::string failure_;       // the failure the join wait has heard of
};
