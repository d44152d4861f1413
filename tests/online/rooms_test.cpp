// The online menu and the match scene's pause menu on a real matchmaking service.
#include <enet/enet.h>

#include <optional>
#include <set>

#include "../../tools/netsim/raw_client.h"
#include "online/rooms/GameTimer.h"
#include "online/rooms/PauseButtonNet.h"
#include "online/rooms/PauseMenu.h"
#include "online/rooms/QuickMatch.h"
#include "online/rooms/RoomListItem.h"
#include "rooms_fixture.h"
#include "settle.h"

namespace {

// A UDP port held open where nothing will ever answer a game connection.
class SilentPort {
public:
    // The address starts zeroed, so the bind asks for port 0 on loopback and the system picks a
    // free port. Nothing here ever reads the socket, so a connection attempt to it gets no reply.
    SilentPort() {
        enet_initialize();
        socket_ = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        ENetAddress a{};
        enet_address_set_host(&a, "127.0.0.1");
        enet_socket_bind(socket_, &a);
        // The bind leaves the port in `a` at 0; only asking the socket back gives the number that
        // was really assigned.
        enet_socket_get_address(socket_, &a);
        port = a.port;
    }
    // Closing the socket gives the port up, so the object has to outlive the connection attempt it
    // is meant to keep waiting.
    ~SilentPort() { enet_socket_destroy(socket_); }
    uint16_t port = 0;

private:
    ENetSocket socket_;
};

// Gives one string per entry in display order. A null entry, or one without its item or text,
// yields a placeholder instead of being dropped, so comparing with an expected list also checks
// the number of rows.
std::vector<std::string> captions(const JoinGame& j) {
    std::vector<std::string> v;
    for (auto& e : j.roomList) {
        auto* item = e ? e->get_component<RoomListItem>() : nullptr;
        v.push_back(item && item->roomNameText ? item->roomNameText->text : "(no caption)");
    }
    return v;
}

}  // namespace

class RoomsServiceTest : public RoomsTest {
protected:
    std::unique_ptr<MatchmakingClient> other;  // another player's client, straight to the service

    void SetUp() override {
        RoomsTest::SetUp();
        MatchmakingClient::Options o;
        std::string why;
        ASSERT_TRUE(parse_service_url(url(), o.service, why)) << why;
        other = std::make_unique<MatchmakingClient>(o);
    }
    void TearDown() override {
        other.reset();
        RoomsTest::TearDown();
    }
    // Opens a room as some other host would; its game port is `port`.
    MatchInfo open_room(const std::string& name, uint16_t port = 40000, const std::string& host = "") {
        CreateMatchRequest r;
        r.name = name;
        r.hostName = host;
        r.size = 8;
        r.port = port;
        MatchInfo got;
        other->create_match(r, [&](bool ok, const std::string& why, const MatchInfo& info) {
            EXPECT_TRUE(ok) << why;
            got = info;
        });
        EXPECT_TRUE(settle(*other));
        return got;
    }
    std::vector<MatchSummary> listed() {
        std::vector<MatchSummary> got;
        other->list_matches({}, [&](bool ok, const std::string& why, const std::vector<MatchSummary>* m) {
            EXPECT_TRUE(ok) << why;
            if (m) got = *m;
        });
        EXPECT_TRUE(settle(*other));
        return got;
    }
};

TEST_F(RoomsServiceTest, CreatingARoomWithoutANameSendsAndLogsNothing) {
    start();
    ASSERT_TRUE(answered());
    logsink::clear();
    host()->CreateRoom();  // no name yet
    for (const char* blank : {"", " ", "    ", " \t "}) {  // a name of blanks is no name
        host()->roomName = blank;
        host()->CreateRoom();
    }
    frames(3);
    EXPECT_EQ(manager->matchmaker()->pending(), 0u);
    EXPECT_TRUE(logsink::lines().empty()) << logsink::lines().front().text;
    EXPECT_TRUE(listed().empty());
}

TEST_F(RoomsServiceTest, ListResultsAreShownWhateverTheirFlag) {
    start();
    ASSERT_TRUE(answered());
    std::vector<MatchSummary> arena{{7, "Arena", 2, 8}};
    std::vector<MatchSummary> two{{7, "Arena", 2, 8}, {9, "Dunes", 1, 4}};
    std::vector<MatchSummary> none;
    struct Case {
        const char* what;
        bool success;
        const std::vector<MatchSummary>* list;
        std::string status;
        std::vector<std::string> captions;
    } cases[] = {
        {"no list", true, nullptr, "Could not get room list.", {}},
        {"no list, failed", false, nullptr, "Could not get room list.", {}},
        {"an empty list", true, &none, "No rooms at the moment.", {}},
        {"a failed flag with a list", false, &arena, "", {"Arena (2/8 )"}},
        {"two rooms", true, &two, "", {"Arena (2/8 )", "Dunes (1/4 )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JoinGame& j = *join();
        j.ClearRoomList();
        j.HandleListMatchesComplete(c.success, "whatever it says", c.list);
        frames(1);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(captions(j), c.captions);
        for (auto& e : j.roomList) ASSERT_TRUE(e && e->parent() == j.roomListParent.get());
    }
    // A result replaces what is shown: a list never holds a room twice.
    join()->HandleListMatchesComplete(true, "", &arena);
    frames(1);
    EXPECT_EQ(captions(*join()), (std::vector<std::string>{"Arena (2/8 )"}));
}

TEST_F(RoomsServiceTest, AnEntryWithoutARoomListItemStillCountsAsARoom) {
    start();
    ASSERT_TRUE(answered());
    // The replacement template has only a UiRect, so there is no component to hand the room's
    // details to.
    join()->roomListItemTemplate =
        Template::from_json("BareEntry", Json::parse(R"({"name": "BareEntry", "components": [{"type": "UiRect"}]})"));
    std::vector<MatchSummary> arena{{7, "Arena", 2, 8}};
    join()->HandleListMatchesComplete(true, "", &arena);
    frames(1);
    ASSERT_EQ(join()->roomList.size(), 1u);
    EXPECT_EQ(join()->roomList[0]->name, "BareEntry");
    // An empty status rather than the no-rooms text shows that the menu counts created entries,
    // not entries with a caption.
    EXPECT_EQ(status(), "");
}

TEST_F(RoomsServiceTest, RefreshesBeforeAnyAnswersShowTheNewestListingOnce) {
    open_room("Arena");
    open_room("Dunes");
    start();
    ASSERT_TRUE(answered());
    ASSERT_EQ(join()->roomList.size(), 2u);
    // Fifty taps on Refresh, the same frame: none has answered yet.
    for (int k = 0; k < 50; ++k) join()->RefreshRoomList();
    EXPECT_EQ(status(), "Loading...");
    EXPECT_TRUE(join()->roomList.empty());
    ASSERT_TRUE(answered());
    frames(1);
    auto shown = captions(*join());
    std::sort(shown.begin(), shown.end());  // the service's order is its own
    EXPECT_EQ(shown, (std::vector<std::string>{"Arena (1/8 )", "Dunes (1/8 )"}));
    EXPECT_EQ(status(), "");
}

TEST_F(RoomsServiceTest, TwoRoomsOfOneNameAreToldApartByTheirHostsNames) {
    open_room("Arena", 40000, "Alice");
    open_room("Arena", 40001, "Bob");
    start();
    ASSERT_TRUE(answered());
    frames(1);
    std::multiset<std::pair<std::string, std::string>> shown;
    for (auto& e : join()->roomList) {
        auto* item = e->get_component<RoomListItem>();
        ASSERT_TRUE(item && item->hostNameText);
        shown.insert({item->roomNameText->text, item->hostNameText->text});
    }
    EXPECT_EQ(shown, (std::multiset<std::pair<std::string, std::string>>{{"Arena (1/8 )", "Alice"}, {"Arena (1/8 )", "Bob"}}));
}

TEST_F(RoomsServiceTest, AListingShowsTwentyOfTwentyFiveRooms) {
    for (int i = 1; i <= 25; ++i) open_room("Room " + std::to_string(i));
    start();
    ASSERT_TRUE(answered());
    frames(1);
    auto shown = captions(*join());
    ASSERT_EQ(shown.size(), 20u);
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), 20u);  // twenty rooms, each once
}

TEST_F(RoomsServiceTest, AJoinThatNeverCompletesCountsDownThenDropsAndListsAgain) {
    SilentPort silent;
    open_room("Arena", silent.port);
    // A host that never answers is given up (and the join says so) long after this test's
    // eleven seconds of game time.
    OnlinePlayOptions patient;
    patient.host_answer_timeout = 60;
    start(patient);
    net->peer_timeout = 30;
    ASSERT_TRUE(answered());
    ASSERT_EQ(join()->roomList.size(), 1u);

    join()->roomList[0]->get_component<RoomListItem>()->JoinRoom();  // the tap
    EXPECT_TRUE(join()->roomList.empty());
    EXPECT_EQ(status(), "Joining... (10)");
    // The join's answer, before any game time passes: the timeline counts from the tap.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (manager->matchmaker()->pending() > 0 && std::chrono::steady_clock::now() < end)
        manager->matchmaker()->poll();
    ASSERT_TRUE(manager->match_info());
    EXPECT_TRUE(net->client_active());  // connecting to a host that never answers
    EXPECT_EQ(listed()[0].currentSize, 2);

    // Read halfway through each second, away from the edges.
    auto status_at = [&](double seconds) {
        while (eng->time() < seconds) eng->step_frame();
        return status();
    };
    for (int k = 0; k <= 9; ++k) EXPECT_EQ(status_at(k + 0.5), "Joining... (" + std::to_string(10 - k) + ")") << k;
    EXPECT_EQ(status_at(10.5), "Failed to connect.");
    EXPECT_TRUE(manager->match_info());
    // The list is asked for again; a quick service may have answered it already.
    const std::string relisting = status_at(11.5);
    EXPECT_TRUE(relisting == "Loading..." || relisting == "") << relisting;
    EXPECT_FALSE(manager->match_info());
    EXPECT_FALSE(net->client_active());
    ASSERT_TRUE(answered());
    frames(1);
    EXPECT_EQ(captions(*join()), std::vector<std::string>{"Arena (1/8 )"});  // the place was given back
    EXPECT_EQ(status(), "");
    EXPECT_EQ(eng->active_scene_index(), 1);
}

TEST_F(RoomsServiceTest, AHostReachesTheMatchAndLeavingThroughThePauseMenuFreesTheRoom) {
    start();
    ASSERT_TRUE(answered());
    logsink::clear();
    host()->SetRoomName("Arena");
    host()->CreateRoom();
    EXPECT_TRUE(logsink::contains("Creating Room:  Arena with room for 8"));
    EXPECT_EQ(logsink::lines().front().text, "Arena");
    ASSERT_TRUE(frames_until([&] { return eng->active_scene_index() == 11; }));
    EXPECT_TRUE(net->is_host());
    ASSERT_TRUE(manager->match_info());
    auto rooms = listed();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].name, "Arena");
    EXPECT_EQ(rooms[0].maxSize, 8);

    // The pause menu covers the match and stops nothing.
    frames(2);
    auto* pause = eng->find_component<PauseButtonNet>();
    ASSERT_TRUE(pause && pause->pauseMenu);
    pause->PauseGame();
    frames(1);
    EXPECT_TRUE(pause->pauseMenu->active_self());
    EXPECT_EQ(eng->time_scale(), 1.0f);
    EXPECT_TRUE(net->is_host());
    auto* menu = pause->pauseMenu->get_component<PauseMenu>();
    menu->Continue();
    EXPECT_FALSE(pause->pauseMenu->active_self());
    pause->PauseGame();
    frames(1);
    menu->LeaveRoom();
    ASSERT_TRUE(frames_until([&] { return eng->active_scene_index() == 1; }));
    EXPECT_FALSE(net::server_active());
    EXPECT_FALSE(manager->match_info());
    frames(1);  // the join panel asks for its list on its first frame, perhaps after the drop was answered
    ASSERT_TRUE(answered());
    frames(1);
    EXPECT_EQ(status(), "No rooms at the moment.");
    EXPECT_TRUE(listed().empty());
    // Leaving was asked for: the menu has nothing to explain.
    EXPECT_FALSE(eng->find_path("/Canvas/DisconnectNotice")->active_self());
}

TEST_F(RoomsServiceTest, LeavingWithoutARoomSendsAndStopsNothing) {
    start();
    ASSERT_TRUE(answered());
    eng->load_scene_now(11);
    frames(2);
    ASSERT_TRUE(net->start_host(0, "127.0.0.1"));  // hosting that no room stands for
    part<PauseMenu>("PauseMenu", true)->LeaveRoom();
    frames(2);
    EXPECT_TRUE(net->is_host());
    EXPECT_EQ(manager->matchmaker()->pending(), 0u);
    EXPECT_EQ(eng->active_scene_index(), 11);
}

TEST_F(RoomsServiceTest, TheOnlineMenuRunsAtNormalSpeedAfterAMatchThatStoppedTime) {
    start();
    eng->load_scene_now(11);
    eng->set_time_scale(0);  // the match clock ran out
    frames(2);
    eng->load_scene_now(1);
    frames(2);
    EXPECT_EQ(eng->time_scale(), 1.0f);
}

TEST_F(RoomsServiceTest, TheOnlineNameIsSavedUnderItsOwnKey) {
    start();
    // The two keys differ only in the case of one letter. Giving this one a value beforehand makes
    // a mix-up visible both when the default is read and when the new name is saved.
    prefs().set_text("UserName", "Main Screen Name");
    logsink::clear();
    host()->ShowUsername();
    EXPECT_EQ(logsink::lines().back().text, "New Player");
    host()->SetUsername("Ada");
    EXPECT_FALSE(prefs().has("Username"));  // typed, not saved
    host()->SaveUsername();
    // The name held in memory becomes empty, but saving it must not overwrite the stored one; the
    // last ShowUsername goes back to Ada.
    host()->SetUsername("");
    host()->SaveUsername();  // an empty name changes nothing
    EXPECT_EQ(prefs().get_text("Username", ""), "Ada");
    EXPECT_EQ(prefs().get_text("UserName", ""), "Main Screen Name");
    host()->ShowUsername();
    EXPECT_EQ(logsink::lines().back().text, "Ada");
}

TEST_F(RoomsServiceTest, TheMenuShowsTheSavedNameInItsFieldAndSaysWhenANameIsSaved) {
    prefs().set_text("Username", "Ada");
    start();
    frames(1);
    auto* field = eng->find_path("/Canvas/HostPanel/NameInput")->get_component<InputField>();
    auto* caption = eng->find_path("/Canvas/HostPanel/NameCaption")->get_component<TextLabel>();
    EXPECT_EQ(field->text, "Ada");
    std::string before = caption->text;
    field->set_text("Grace");  // typed: bound to SetUsername
    EXPECT_EQ(caption->text, before);
    host()->SaveUsername();
    EXPECT_EQ(prefs().get_text("Username", ""), "Grace");
    EXPECT_EQ(caption->text, "Saved: Grace");
}

TEST_F(RoomsServiceTest, TheMatchLengthLabelShowsTheLengthInForce) {
    GameTimer::gameTime = 1;  // chosen in an earlier visit of the menu
    start();
    frames(1);
    EXPECT_EQ(eng->find_path("/Canvas/HostPanel/MatchLength/Time")->get_component<TextLabel>()->text, "1:00");
    GameTimer::gameTime = 5;
}

// Players who reach the host without the service's join (or leave without its drop) are
// counted all the same: the host's heartbeats make the listed size the true one.
TEST_F(RoomsServiceTest, TheListedSizeIsThePlayersTheHostSees) {
    start();
    ASSERT_TRUE(answered());
    host()->SetRoomName("Arena");
    host()->CreateRoom();
    ASSERT_TRUE(frames_until([&] { return eng->active_scene_index() == 11 && net->is_host(); }));
    auto size_listed = [&] {
        auto rooms = listed();
        return rooms.empty() ? -1 : rooms[0].currentSize;
    };
    EXPECT_EQ(size_listed(), 1);
    RawClient player;
    ASSERT_TRUE(player.connect(net->port(), [&] { eng->step_frame(); }));
    // A connection is no player until the host has welcomed it.
    frames(30);
    EXPECT_EQ(size_listed(), 1);
    player.hello();
    ASSERT_TRUE(frames_until([&] { return answered(0) && size_listed() == 2; }));
    player.close();
    ASSERT_TRUE(frames_until([&] { return answered(0) && size_listed() == 1; }));
}

// The service refuses the room: the player stays on the menu, and nothing is left running.
TEST_F(RoomsServiceTest, ARefusedRoomLeavesThePlayerOnTheMenu) {
    start();
    ASSERT_TRUE(answered());
    struct Case {
        const char* what;
        std::string name;
        uint32_t size;
    } cases[] = {
        {"a name past 64 bytes", std::string(65, 'x'), 8},
        {"a room for one", "Solo", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logsink::clear();
        host()->roomSize = c.size;
        host()->SetRoomName(c.name);
        host()->CreateRoom();
        ASSERT_TRUE(answered());
        frames(3);
        EXPECT_TRUE(logsink::contains("The room was not created: "));
        EXPECT_EQ(eng->active_scene_index(), 1);
        EXPECT_FALSE(net::server_active());
        EXPECT_FALSE(manager->match_info());
    }
    EXPECT_TRUE(listed().empty());
}

// Quick match's choice among the listed rooms: a free place first, then the most people, then
// the service's order (its listing is a fair draw). A room server's room of bots alone counts;
// a service of before that does not count people apart makes every player one.
TEST(QuickMatchChoice, TheOpenRoomWithTheMostPeopleThatHasAFreePlace) {
    auto room = [](uint64_t id, int current, int max, int humans) {
        return MatchSummary{id, "Room " + std::to_string(id), current, max, "", humans};
    };
    struct Case {
        const char* what;
        std::vector<MatchSummary> rooms;
        std::optional<uint64_t> chosen;  // none: Quick match hosts a room of its own
    } cases[] = {
        {"no room at all", {}, std::nullopt},
        {"every room full", {room(1, 8, 8, 8), room(2, 5, 5, 1)}, std::nullopt},
        {"a room of no size", {room(1, 0, 0, 0)}, std::nullopt},
        {"the most people wins over more players", {room(1, 6, 9, 1), room(2, 3, 8, 3)}, 2},
        {"a full room with more people is passed over", {room(1, 8, 8, 8), room(2, 2, 8, 2)}, 2},
        {"a tie goes to the first listed", {room(1, 3, 8, 2), room(2, 5, 8, 2), room(3, 2, 8, 1)}, 1},
        {"a tie after a fuller room", {room(1, 8, 8, 8), room(2, 4, 8, 2), room(3, 4, 8, 2)}, 2},
        {"a room server's room of bots alone", {room(1, 4, 5, 0)}, 1},
        {"people beat a room server's bots", {room(1, 4, 5, 0), room(2, 2, 8, 1)}, 2},
        {"an older service: every player is a person", {room(1, 2, 8, -1), room(2, 4, 5, 1)}, 1},
        {"more people than players are not believed", {room(1, 2, 8, 7), room(2, 4, 8, 3)}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto chosen = QuickMatch::choose(c.rooms);
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->networkId, *c.chosen);
        }
    }
}

TEST_F(RoomsServiceTest, QuickMatchJoinsAnOpenRoomElseHostsOneOfItsOwn) {
    start();
    ASSERT_TRUE(answered());
    prefs().set_text("Username", "Hu");
    auto beat = [&](const MatchInfo& room, int current, int humans) {
        other->heartbeat({room.networkId, room.nodeId, room.accessToken, current, humans},
                         [](bool ok, const std::string& why) { EXPECT_TRUE(ok) << why; });
        ASSERT_TRUE(settle(*other));
    };
    MatchInfo full = open_room("Full");
    beat(full, 8, 8);
    MatchInfo bots = open_room("Bots");  // a room server's: three bots, no one else
    beat(bots, 4, 0);
    logsink::clear();
    quick()->FindMatch();
    EXPECT_EQ(status(), "Finding a match...");
    // The room of bots has a free place and is joined, through the room list's own wait. No
    // game listens at its port here: the machine says so, and the list says so at once.
    ASSERT_TRUE(frames_until([&] { return logsink::contains("Quick match: joining room " + std::to_string(bots.networkId)); }));
    ASSERT_TRUE(frames_until([&] { return status() == OnlinePlay::kHostUnreachable; })) << status();
    EXPECT_TRUE(logsink::contains("The host's game port is closed: the room's game has gone"));
    EXPECT_EQ(eng->active_scene_index(), 1);
    EXPECT_TRUE(manager->seen_gone(bots.networkId));

    // The service lists that room until its heartbeats are missed; Quick match passes it over,
    // finds every other room full and hosts one of its own, listed under the player's name.
    ASSERT_TRUE(answered());
    frames(2);
    quick()->FindMatch();
    ASSERT_TRUE(frames_until([&] { return eng->active_scene_index() == 11 && net->is_host(); }));
    bool listed_own = false;
    for (const MatchSummary& m : listed())
        if (m.name == "Quick match") {
            listed_own = true;
            EXPECT_EQ(m.hostName, "Hu");
            EXPECT_EQ(m.maxSize, 6);
            EXPECT_EQ(m.human_players(), 1);
        }
    EXPECT_TRUE(listed_own);
}

TEST_F(RoomsServiceTest, QuickMatchSaysWhenTheServiceCannotBeReached) {
    OnlinePlayOptions o;
    o.matchmaker_url = "http://127.0.0.1:1";  // nothing listens there, and no service is started here
    o.request_timeout = 0.5;
    start(o);
    ASSERT_TRUE(answered());
    quick()->FindMatch();
    ASSERT_TRUE(frames_until([&] { return status() == "Quick match: the matchmaking service cannot be reached."; }));
    EXPECT_EQ(eng->active_scene_index(), 1);
    EXPECT_FALSE(net::server_active());
}
