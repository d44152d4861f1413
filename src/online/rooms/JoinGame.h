// The online menu's room list: a refresh asks the service for the open rooms, each room
// becomes an entry copied from a template, and tapping one joins it and counts down the ten
// seconds that the join may take before the list comes back.
#pragma once
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/engine/template.h"
#include "platform/matchmaking/matchmaking_client.h"
#include "platform/ui/widgets.h"

class NetworkManager;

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
    NetworkManager* networkManager = nullptr;
};
