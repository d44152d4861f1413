// The online screens at every shape a phone or tablet has in landscape, from 4:3 to 21:9
// (support/screen_shapes.h says what holds at each): the online menu with rooms listed, one of
// them shown full, the online tank chooser, and the match scene's lobby, its HUD and its menus.
#include <string>

#include "online/rooms/LobbyPanel.h"
#include "online/rooms/RoomListItem.h"
#include "rooms_fixture.h"
#include "support/screen_shapes.h"

namespace {

using screen_shapes::check_all_shapes;

class OnlineScreenShapesTest : public RoomsTest {
protected:
    // Rooms another host opened, straight through the service.
    void open_rooms(int count) {
        MatchmakingClient::Options o;
        std::string why;
        ASSERT_TRUE(parse_service_url(url(), o.service, why)) << why;
        MatchmakingClient other(o);
        for (int i = 0; i < count; ++i) {
            CreateMatchRequest r;
            r.name = "Room " + std::to_string(i + 1);
            r.hostName = "A host with a long online name";
            r.size = 8;
            r.port = static_cast<uint16_t>(40000 + i);
            other.create_match(r, [](bool ok, const std::string& why, const MatchInfo&) { EXPECT_TRUE(ok) << why; });
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (other.pending() > 0 && std::chrono::steady_clock::now() < end) {
            other.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(other.pending(), 0u);
    }
    SceneObject& find(const char* path) {
        SceneObject* o = eng->find_path(path);
        EXPECT_NE(o, nullptr) << path;
        return *o;
    }
};

}  // namespace

TEST_F(OnlineScreenShapesTest, OnlineMenuWithRoomsListedAndItsNotice) {
    open_rooms(3);
    start();
    ASSERT_TRUE(answered());
    frames(2);
    ASSERT_EQ(join()->roomList.size(), 3u);
    // The last one shown full, as a full room is listed.
    join()->roomList.back()->get_component<RoomListItem>()->fullMark->set_active(true);
    check_all_shapes("online menu, three rooms");
    find("/Canvas/DisconnectNotice").set_active(true);
    check_all_shapes("online menu, with its notice");
}

TEST_F(OnlineScreenShapesTest, OnlineTankChooser) {
    start();
    eng->load_scene_now(9);
    frames(1);
    check_all_shapes("online tank chooser");
}

TEST_F(OnlineScreenShapesTest, MatchLobbyHudAndItsBoards) {
    start();
    ASSERT_TRUE(answered());
    eng->load_scene_now(11);
    ASSERT_TRUE(net->start_host(0, "127.0.0.1"));
    frames(2);
    find("/Lobby/LobbyPanel/Box/StartButton").set_active(true);  // the host's
    check_all_shapes("lobby, as the host");
    LobbyPanel::HideLobby();
    frames(1);
    check_all_shapes("match, playing");
    for (const char* menu : {"/Menus/PauseMenu", "/Menus/Reconnecting", "/Boards/ScoreBoard", "/Boards/FinalScoreBoard"}) {
        SceneObject& m = find(menu);
        m.set_active(true);
        check_all_shapes(std::string("match, ") + menu);
        m.set_active(false);
    }
}
