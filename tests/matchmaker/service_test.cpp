// The service's requests over real HTTP on loopback, on each store: create, list, join,
// drop, heartbeat and expiry.
#include <regex>
#include <set>

#include "matchmaker_fixture.h"

namespace {

TEST_P(MatchmakerTest, CreateGivesTheCreatorAPlaceAndTheAddressToConnectTo) {
    // SetUp has already started Redis for the "redis" parameter, so options() picks up its URL
    // here. Starting the service earlier would give it the memory store.
    start_service();
    Reply r = api().create(create_body("Arena"));
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_TRUE(r.body["success"].get<bool>());
    const uint64_t id = r.body["network_id"];
    EXPECT_GT(id, 0u);
    // Below 2^53 an integer is held exactly by a double, so a JSON reader that keeps numbers as
    // doubles still gets the right id.
    EXPECT_LT(id, uint64_t(1) << 53);
    // regex_match needs the whole text to fit: 32 lowercase hex digits, which is 128 bits.
    EXPECT_TRUE(std::regex_match(r.body["access_token"].get<std::string>(), std::regex("[0-9a-f]{32}")));
    EXPECT_LE(r.body["node_id"].get<int>(), 65535);
    // No stated address: the one the request came from, with the host's game port.
    EXPECT_EQ(r.body["host_address"], "127.0.0.1");
    EXPECT_EQ(r.body["host_port"], 7777);

    Json stated = create_body("Stated");
    // A stated address is split into host and port, and its 9100 wins over the 7777 in the body's
    // port field. The join below must hand out the same pair, since that is where a joiner
    // connects.
    stated["public_address"] = "192.0.2.7:9100";
    r = api().create(stated);
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["host_address"], "192.0.2.7");
    EXPECT_EQ(r.body["host_port"], 9100);
    Reply joined = api().join(join_body(r.body["network_id"]));
    ASSERT_EQ(joined.status, 200) << joined.body.dump();
    EXPECT_EQ(joined.body["host_address"], "192.0.2.7");
    EXPECT_EQ(joined.body["host_port"], 9100);

    // Two rooms, two different ids and tokens.
    EXPECT_NE(r.body["network_id"], id);
}

TEST_P(MatchmakerTest, ListGivesOnePageNewestFirstLeavingOutPrivateRoomsWhenAsked) {
    start_service();
    // The rooms are opened in rising order, so newest first means Room 24 leads. Page 0 of 20 ends
    // at Room 5, and page 1 holds the remaining five, Room 4 to Room 0.
    for (int i = 0; i < 25; ++i) ASSERT_EQ(api().create(create_body("Room " + std::to_string(i))).status, 200);
    // Private in one of two ways: not advertised, or locked with a password as below. Both rooms
    // are newer than Room 24, so they would head page 0 if they were not left out.
    Json hidden = create_body("Hidden Arena");
    hidden["advertise"] = false;
    ASSERT_EQ(api().create(hidden).status, 200);
    Json locked = create_body("Locked Arena");
    locked["password"] = "sesame";
    ASSERT_EQ(api().create(locked).status, 200);

    std::vector<std::string> first = api().names(list_body());
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first.front(), "Room 24");
    EXPECT_EQ(first.back(), "Room 5");
    std::vector<std::string> second = api().names(list_body(1));
    EXPECT_EQ(second, (std::vector<std::string>{"Room 4", "Room 3", "Room 2", "Room 1", "Room 0"}));
    // A page past the end is an empty list with status 200, not an error; names() checks the
    // status itself.
    EXPECT_TRUE(api().names(list_body(2)).empty());

    // Private rooms come back only when not left out.
    EXPECT_EQ(api().names(list_body(0, 3, "", false)),
              (std::vector<std::string>{"Locked Arena", "Hidden Arena", "Room 24"}));
    // Both Arena rooms are private, so the filter finds none until private rooms are let in. The
    // word stands at the end of both names, so the filter does not look at the start alone.
    EXPECT_TRUE(api().names(list_body(0, 20, "Arena")).empty());
    EXPECT_EQ(api().names(list_body(0, 20, "Arena", false)).size(), 2u);
    // Matches Room 2 and Room 20 to 24, but not Room 12, which holds "Room 1" and not "Room 2".
    EXPECT_EQ(api().names(list_body(0, 20, "Room 2")),
              (std::vector<std::string>{"Room 24", "Room 23", "Room 22", "Room 21", "Room 20", "Room 2"}));
    // The page is cut after filtering: two matching names come back, not the matches among the
    // first two rooms.
    EXPECT_EQ(api().names(list_body(0, 2, "Room 2")), (std::vector<std::string>{"Room 24", "Room 23"}));

    // Another request domain sees none of them.
    Json other = list_body();
    // The rooms were created in domain 0, the value create_body sets.
    other["domain"] = 5;
    EXPECT_TRUE(api().list(other).body["matches"].empty());

    // A summary carries the id, name and both sizes.
    Reply r = api().list(list_body(0, 1));
    ASSERT_EQ(r.status, 200);
    const Json& m = r.body["matches"][0];
    EXPECT_EQ(m["name"], "Room 24");
    // The creator counts as a player, so a new room starts at 1 and not 0.
    EXPECT_EQ(m["current_size"], 1);
    EXPECT_EQ(m["max_size"], 8);
    EXPECT_TRUE(m["network_id"].is_number_unsigned());
}

TEST_P(MatchmakerTest, JoinTakesAPlaceUntilTheRoomIsFull) {
    start_service();
    // Size 3 includes the creator, which leaves two places for joiners.
    Reply host = api().create(create_body("Duel", 3));
    ASSERT_EQ(host.status, 200);
    const uint64_t id = host.body["network_id"];
    // A set drops duplicates, so a size of 3 after the creator and two joins proves that no node
    // id was given twice.
    std::set<int> nodes{host.body["node_id"].get<int>()};
    for (int i = 0; i < 2; ++i) {
        Reply j = api().join(join_body(id));
        ASSERT_EQ(j.status, 200) << j.body.dump();
        EXPECT_EQ(j.body["network_id"], id);
        EXPECT_EQ(j.body["host_address"], "127.0.0.1");
        EXPECT_EQ(j.body["host_port"], 7777);
        EXPECT_NE(j.body["access_token"], host.body["access_token"]);
        nodes.insert(j.body["node_id"].get<int>());
    }
    EXPECT_EQ(nodes.size(), 3u);  // every place has its own node id
    EXPECT_EQ(api().list(list_body()).body["matches"][0]["current_size"], 3);

    // The fourth player, in a room of three: 409 tells a full room from a missing one, which gets
    // 404.
    Reply full = api().join(join_body(id));
    EXPECT_EQ(full.status, 409);
    EXPECT_EQ(full.error(), "the room is full");
    EXPECT_FALSE(full.body["success"].get<bool>());

    // The test opened one room in a store of its own, so the next number belongs to none.
    Reply unknown = api().join(join_body(id + 1));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.error(), "no such room");
    // The right id in the wrong domain answers like an unknown room.
    Json other_domain = join_body(id);
    other_domain["domain"] = 1;
    EXPECT_EQ(api().join(other_domain).status, 404);
}

TEST_P(MatchmakerTest, APasswordRoomTakesOnlyItsPassword) {
    start_service();
    Json locked = create_body("Locked");
    locked["password"] = "sesame";
    Reply host = api().create(locked);
    ASSERT_EQ(host.status, 200);
    Reply wrong = api().join(join_body(host.body["network_id"], "open up"));
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.error(), "wrong password");
    // An empty password is refused like a wrong one; it does not count as "none needed".
    EXPECT_EQ(api().join(join_body(host.body["network_id"], "")).status, 403);
    EXPECT_EQ(api().join(join_body(host.body["network_id"], "sesame")).status, 200);
    // The creator and one joiner: the two refused joins took no place. The list has to let private
    // rooms in, as the password makes this one private.
    EXPECT_EQ(api().list(list_body(0, 20, "", false)).body["matches"][0]["current_size"], 2);
}

TEST_P(MatchmakerTest, DropNeedsThatNodesTokenAndTheCreatorsClosesTheRoom) {
    start_service();
    Reply host = api().create(create_body("Arena", 4));
    ASSERT_EQ(host.status, 200);
    const uint64_t id = host.body["network_id"];
    Reply a = api().join(join_body(id));
    Reply b = api().join(join_body(id));
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    // Reads the size back through a list request. It looks at the first room, which is enough
    // while the test has just one.
    auto current = [&] { return api().list(list_body()).body["matches"][0]["current_size"].get<int>(); };
    ASSERT_EQ(current(), 3);

    // Each entry builds a drop that would succeed and then spoils one part of it, so the status
    // belongs to that part. The bodies are made when called, from the replies captured by
    // reference.
    struct Case {
        const char* what;
        std::function<Json()> body;
        int status;
    } refused[] = {
        {"no token",
         [&] {
             Json d = drop_body(a.body);
             d["access_token"] = "";
             return d;
         },
         403},
        {"another joiner's token",
         [&] {
             Json d = drop_body(a.body);
             // The token is genuine and of the same room, but it belongs to another node.
             d["access_token"] = b.body["access_token"];
             return d;
         },
         403},
        {"the creator's token for a joiner",
         [&] {
             Json d = drop_body(a.body);
             // Being the creator gives no right to drop a joiner by its node id; the token has to
             // be that node's own.
             d["access_token"] = host.body["access_token"];
             return d;
         },
         403},
        {"a joiner's token for the creator",
         [&] {
             Json d = drop_body(host.body);
             // The reverse case matters more, since a drop accepted here would close the room for
             // everyone.
             d["access_token"] = a.body["access_token"];
             return d;
         },
         403},
        {"the token field left out",
         [&] {
             Json d = drop_body(a.body);
             // A missing field makes the message unreadable, hence 400, while the empty token of
             // the first case is readable but wrong, hence 403.
             d.erase("access_token");
             return d;
         },
         400},
        {"a node not in the room",
         [&] {
             Json d = drop_body(a.body);
             // The token is still a's own, yet the answer is 404: a node that is not in the room
             // is reported as such and not as a bad token.
             d["node_id"] = 0;
             return d;
         },
         404},
        {"an unknown room",
         [&] {
             Json d = drop_body(a.body);
             d["network_id"] = id + 1;
             return d;
         },
         404},
        {"another domain",
         [&] {
             Json d = drop_body(host.body);
             // Even the creator's node and token find nothing when the domain does not match the
             // room's.
             d["domain"] = 3;
             return d;
         },
         404},
    };
    for (auto& c : refused) {
        Reply r = api().drop(c.body());
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.dump();
        EXPECT_FALSE(r.error().empty()) << c.what;
    }
    EXPECT_EQ(current(), 3) << "a refused drop changed the room";

    // A joiner's own drop frees its place, once.
    EXPECT_EQ(api().drop(drop_body(a.body)).status, 200);
    EXPECT_EQ(current(), 2);
    // The node left with the first drop, so a repeat finds nobody and cannot free a second place;
    // the size stays at 2.
    EXPECT_EQ(api().drop(drop_body(a.body)).status, 404);
    EXPECT_EQ(current(), 2);

    // The creator's drop closes the room for everyone.
    Reply closed = api().drop(drop_body(host.body));
    EXPECT_EQ(closed.status, 200) << closed.body.dump();
    EXPECT_TRUE(closed.body["success"].get<bool>());
    EXPECT_TRUE(api().list(list_body()).body["matches"].empty());
    EXPECT_EQ(api().join(join_body(id)).status, 404);
    // b never left by itself, but its place went with the room, so its token is of no more use.
    EXPECT_EQ(api().drop(drop_body(b.body)).status, 404);
}

TEST_P(MatchmakerTest, TheHostsHeartbeatSetsTheTrueSizeAndOnlyTheHostMaySendIt) {
    start_service();
    Reply host = api().create(create_body("Arena", 8));
    Reply joiner = api().join(join_body(host.body["network_id"]));
    ASSERT_EQ(joiner.status, 200);

    // Two players have joined through the service, yet the list shows 5 afterwards: the host's
    // count replaces the service's own.
    Reply beat = api().heartbeat(heartbeat_body(host.body, 5));
    EXPECT_EQ(beat.status, 200) << beat.body.dump();
    EXPECT_EQ(api().list(list_body()).body["matches"][0]["current_size"], 5);

    // The joiner sends its own valid node and token, and is refused because it is not the host.
    EXPECT_EQ(api().heartbeat(heartbeat_body(joiner.body, 1)).status, 403);
    Json wrong_node = heartbeat_body(host.body, 1);
    // The host's token with the joiner's node id: node and token have to belong together here as
    // well.
    wrong_node["node_id"] = joiner.body["node_id"];
    EXPECT_EQ(api().heartbeat(wrong_node).status, 403);
    EXPECT_EQ(api().heartbeat(heartbeat_body(host.body, 9)).status, 400);  // more than the room holds
    // The host itself is a player, so 0 is out of range. A room of 8 takes counts from 1 to 8.
    EXPECT_EQ(api().heartbeat(heartbeat_body(host.body, 0)).status, 400);
    Json unknown = heartbeat_body(host.body, 1);
    unknown["network_id"] = host.body["network_id"].get<uint64_t>() + 1;
    EXPECT_EQ(api().heartbeat(unknown).status, 404);
    // Still the 5 of the accepted heartbeat, so none of the five refused ones left a trace.
    EXPECT_EQ(api().list(list_body()).body["matches"][0]["current_size"], 5);

    // The host sees fewer players than joined: its count frees the places.
    ASSERT_EQ(api().heartbeat(heartbeat_body(host.body, 8)).status, 200);
    EXPECT_EQ(api().join(join_body(host.body["network_id"])).status, 409);
    ASSERT_EQ(api().heartbeat(heartbeat_body(host.body, 7)).status, 200);
    EXPECT_EQ(api().join(join_body(host.body["network_id"])).status, 200);
}

TEST_P(MatchmakerTest, JoinersThatNeverConnectCannotGrowARoomWithoutBound) {
    start_service();
    // The creator and one free place. In each of the six turns a join raises the size to 2 and the
    // host's heartbeat of 1 lowers it again, which lets the next join in.
    Reply host = api().create(create_body("Pair", 2));
    ASSERT_EQ(host.status, 200);
    // Each joiner takes the one free place; the host, seeing none of them, frees it again.
    std::vector<Reply> joiners;
    for (int i = 0; i < 6; ++i) {
        joiners.push_back(api().join(join_body(host.body["network_id"])));
        ASSERT_EQ(joiners.back().status, 200);
        // The host reports itself alone. Without this step the second join would get 409.
        ASSERT_EQ(api().heartbeat(heartbeat_body(host.body, 1)).status, 200);
    }
    // The room remembers the last four (two per place); older joiners are forgotten.
    EXPECT_EQ(api().drop(drop_body(joiners[0].body)).status, 404);
    // Six joined and four are remembered, numbers 2 to 5, so numbers 0 and 1 get 404.
    EXPECT_EQ(api().drop(drop_body(joiners[1].body)).status, 404);
    // The oldest one still remembered. Its token works although the host's heartbeat has already
    // freed its place.
    EXPECT_EQ(api().drop(drop_body(joiners[2].body)).status, 200);
    EXPECT_EQ(api().drop(drop_body(joiners[5].body)).status, 200);
}

TEST_P(MatchmakerTest, ARoomWithoutHeartbeatsExpiresAndOneWithThemStays) {
    MatchmakerOptions o = options();
    // Short enough for a quick test, yet three times the 0.2 s between heartbeats, so one slow
    // request does not lose the kept room.
    o.heartbeat_timeout = 0.6;
    start_service(o);
    Reply kept = api().create(create_body("Kept"));
    Reply left = api().create(create_body("Left"));
    ASSERT_EQ(kept.status, 200);
    ASSERT_EQ(left.status, 200);
    const auto created = std::chrono::steady_clock::now();

    // Heartbeats every 0.2 s for twice the timeout keep one room; the other goes.
    auto last_beat = created;
    while (std::chrono::steady_clock::now() - created < std::chrono::milliseconds(1200)) {
        ASSERT_EQ(api().heartbeat(heartbeat_body(kept.body, 1)).status, 200);
        // Taken after the answer, so the age measured below is no longer than the time the service
        // itself has counted.
        last_beat = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(api().names(list_body()), (std::vector<std::string>{"Kept"}));
    EXPECT_EQ(api().join(join_body(left.body["network_id"])).status, 404);
    EXPECT_EQ(api().heartbeat(heartbeat_body(left.body, 1)).status, 404);  // too late to revive it

    // No more heartbeats are sent from here on. The list requests of this polling must not count
    // as a sign of life, or the room would never go.
    ASSERT_TRUE(wait_until([&] { return api().names(list_body()).empty(); }, 5));
    // A lower bound of half the 0.6 s timeout leaves slack for timing, but still catches a room
    // that is dropped far too early.
    EXPECT_GE(std::chrono::steady_clock::now() - last_beat, std::chrono::milliseconds(300));
    EXPECT_EQ(api().join(join_body(kept.body["network_id"])).status, 404);
    // The sorted set holds the order of the rooms apart from their records, so an entry could
    // outlive its room. ZCARD answers 0 for a missing key too, and command() turns that number
    // into text.
    if (redis_) {
        EXPECT_EQ(redis_->command({"ZCARD", "tankbattle:mm:rooms"}), "0") << "expired rooms stay in the order";
    }
}

TEST_P(MatchmakerTest, NamesComeBackExactlyAsSent) {
    start_service();
    // UTF-8, characters that JSON must escape, spaces at the ends and in the middle, and a name of
    // 64 bytes. The last one has a tab inside and opens no room.
    const std::vector<std::string> names = {"\xe2\x98\x85 Sterne \xc3\xbc\xc3\xb6", "quote \" and \\ slash",
                                            " spaced  out ", std::string(64, 'x'), "1\t2" /* refused */};
    for (const auto& n : names) api().create(create_body(n));
    // Newest first, so the accepted names come back in reverse: four of the five, with no space
    // trimmed or merged.
    EXPECT_EQ(api().names(list_body()),
              (std::vector<std::string>{std::string(64, 'x'), " spaced  out ", "quote \" and \\ slash",
                                        "\xe2\x98\x85 Sterne \xc3\xbc\xc3\xb6"}));
}

TEST_P(MatchmakerTest, TokensAndPasswordsAreNeitherLoggedNorStoredInTheClear) {
    start_service();
    Json locked = create_body("Arena");
    locked["password"] = "sesame-open";
    Reply host = api().create(locked);
    Reply joiner = api().join(join_body(host.body["network_id"], "sesame-open"));
    ASSERT_EQ(joiner.status, 200);
    if (redis_) {
        // The room's record is read straight from Redis, past the service. The key ends in the id
        // as a decimal number.
        const std::string record = redis_->command(
            {"HGET", "tankbattle:mm:room:" + std::to_string(host.body["network_id"].get<uint64_t>()), "room"});
        // Needed before the searches: find() on an empty text gives npos, so a wrong key would
        // pass them all.
        ASSERT_FALSE(record.empty());
        EXPECT_EQ(record.find(host.body["access_token"].get<std::string>()), std::string::npos);
        EXPECT_EQ(record.find(joiner.body["access_token"].get<std::string>()), std::string::npos);
        EXPECT_EQ(record.find("sesame"), std::string::npos);
    }
    // Both drops send a token, and they come before the log is copied so that their lines are
    // searched as well.
    api().drop(drop_body(joiner.body));
    api().drop(drop_body(host.body));
    const auto lines = log_lines();
    // At least one line for each of the four requests: create, join and two drops. An empty log
    // would pass the loop without checking anything.
    ASSERT_GE(lines.size(), 4u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(host.body["access_token"].get<std::string>()), std::string::npos) << line;
        EXPECT_EQ(line.find(joiner.body["access_token"].get<std::string>()), std::string::npos) << line;
        // Searching for the first part of the password also catches a shortened copy of it.
        EXPECT_EQ(line.find("sesame"), std::string::npos) << line;
    }
}

// The two values serve as the parameter that SetUp compares and as the suffix of the test name.
// GoogleTest wants such suffixes unique and made of letters, digits and underscores, so a full
// Redis URL would not do.
INSTANTIATE_TEST_SUITE_P(Stores, MatchmakerTest, ::testing::Values("memory", "redis"),
                         [](const auto& info) { return info.param; });

}  // namespace
