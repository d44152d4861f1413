// The service's requests over real HTTP on loopback, on each store: create, list, join,
// drop, heartbeat and expiry.
#include <optional>
#include <regex>
#include <set>

#include "matchmaker_fixture.h"
#include "platform/relay/relay_ticket.h"
#include "room.h"

namespace {

TEST_P(MatchmakerTest, CreateGivesTheCreatorAPlaceAndTheAddressToConnectTo) {
    start_service();
    Reply r = api().create(create_body("Arena"));
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_TRUE(r.body["success"].get<bool>());
    const uint64_t id = r.body["network_id"];
    EXPECT_GT(id, 0u);
    EXPECT_LT(id, uint64_t(1) << 53);
    EXPECT_TRUE(std::regex_match(r.body["access_token"].get<std::string>(), std::regex("[0-9a-f]{32}")));
    EXPECT_LE(r.body["node_id"].get<int>(), 65535);
    // No stated address: the one the request came from, with the host's game port, which
    // answered the probe. This service has no relays.
    EXPECT_EQ(r.body["host_address"], "127.0.0.1");
    EXPECT_EQ(r.body["host_port"], shared_probe_echo().port());
    EXPECT_EQ(r.body["direct"], true);
    EXPECT_EQ(r.body["ticket"], "");
    EXPECT_EQ(r.body["relay_udp"], "");

    // A stated address that answers the probe is the one joiners are given.
    ProbeEcho other("127.0.0.3");
    Json stated = create_body("Stated");
    stated["public_address"] = "127.0.0.3:" + std::to_string(other.port());
    stated["private_address"] = "10.1.2.3:7000";
    r = api().create(stated);
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["host_address"], "127.0.0.3");
    EXPECT_EQ(r.body["host_port"], other.port());
    Reply joined = api().join(join_body(r.body["network_id"]));
    ASSERT_EQ(joined.status, 200) << joined.body.dump();
    EXPECT_EQ(joined.body["host_address"], "127.0.0.3");
    EXPECT_EQ(joined.body["host_port"], other.port());
    // The joiner came from the host's own address: it is given the host's private one too.
    EXPECT_EQ(joined.body["host_private_address"], "10.1.2.3:7000");

    // Two rooms, two different ids and tokens.
    EXPECT_NE(r.body["network_id"], id);
}

TEST_P(MatchmakerTest, AHostIsOfferedDirectlyOnlyWhereTheProbeReachesIt) {
    MatchmakerOptions o = options();
    o.probe_decides = true;
    start_service(o);
    ProbeEcho silent("127.0.0.4");
    silent.answer(false);
    struct Case {
        const char* what;
        std::string public_address;
        uint16_t port;
        int status;
        std::string host_address;
        uint16_t host_port;
    } cases[] = {
        // A stated address that does not answer is not believed; the source is used if it answers.
        {"stated, silent", "127.0.0.4:" + std::to_string(silent.port()), shared_probe_echo().port(), 200, "127.0.0.1",
         shared_probe_echo().port()},
        // Neither answers and there is no relay: refused, saying so.
        {"nothing answers", "", silent.port(), 503, "", 0},
        {"a third party stated, nothing answers", "127.0.0.4:" + std::to_string(silent.port()), silent.port(), 503, "",
         0},
    };
    for (const Case& c : cases) {
        Json body = create_body(c.what);
        body["public_address"] = c.public_address;
        body["port"] = c.port;
        Reply r = api().create(body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.dump();
        if (c.status != 200) {
            EXPECT_EQ(r.error(), "The host cannot be reached.") << c.what;
            continue;
        }
        EXPECT_EQ(r.body["host_address"], c.host_address) << c.what;
        EXPECT_EQ(r.body["host_port"], c.host_port) << c.what;
    }
    EXPECT_GE(silent.probes(), 2) << "the silent host was never probed";
    EXPECT_EQ(api().names(list_body()), (std::vector<std::string>{"stated, silent"}));

    // While the probe does not decide, the host is offered at the address its request came
    // from (a stated one is never believed then), with no wait for the probe.
    MatchmakerOptions recording = options();
    recording.probe_decides = false;
    MatchmakerService& service = start_service(recording);
    for (const Case& c : cases) {
        Json body = create_body(c.what);
        body["public_address"] = c.public_address;
        body["port"] = c.port;
        Reply r = Api(service.port()).create(body);
        EXPECT_EQ(r.status, 200) << c.what << ": " << r.body.dump();
        EXPECT_EQ(r.body["host_address"], "127.0.0.1") << c.what;
        EXPECT_EQ(r.body["host_port"], c.port) << c.what;
        EXPECT_EQ(r.body["direct"], true) << c.what;
    }
}

TEST_P(MatchmakerTest, ListPagesGoRoundEveryRoomOnceLeavingOutPrivateRoomsWhenAsked) {
    start_service();
    std::set<std::string> open;
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(api().create(create_body("Room " + std::to_string(i))).status, 200);
        open.insert("Room " + std::to_string(i));
    }
    Json hidden = create_body("Hidden Arena");
    hidden["advertise"] = false;
    ASSERT_EQ(api().create(hidden).status, 200);
    Json locked = create_body("Locked Arena");
    locked["password"] = "sesame";
    ASSERT_EQ(api().create(locked).status, 200);

    // Three pages, read at once, hold every open room once; a listing's order moves on every
    // little while, so the pages are read within one such while (tried again if not).
    auto all_pages = [&] {
        std::vector<std::string> seen;
        for (int page = 0; page < 3; ++page)
            for (auto& n : api().names(list_body(page))) seen.push_back(n);
        return seen;
    };
    std::vector<std::string> seen;
    for (int attempt = 0; attempt < 3; ++attempt) {
        seen = all_pages();
        if (std::set<std::string>(seen.begin(), seen.end()) == open) break;
    }
    EXPECT_EQ(seen.size(), 25u);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), open);
    EXPECT_EQ(api().names(list_body(0)).size(), 20u);

    // Private rooms come back only when not left out.
    std::vector<std::string> with_private = api().names(list_body(0, 100, "", false));
    EXPECT_EQ(with_private.size(), 27u);
    EXPECT_TRUE(api().names(list_body(0, 20, "Arena")).empty());
    EXPECT_EQ(api().names(list_body(0, 20, "Arena", false)).size(), 2u);
    std::vector<std::string> twos = api().names(list_body(0, 20, "Room 2"));
    EXPECT_EQ(std::set<std::string>(twos.begin(), twos.end()),
              (std::set<std::string>{"Room 24", "Room 23", "Room 22", "Room 21", "Room 20", "Room 2"}));
    EXPECT_EQ(api().names(list_body(0, 2, "Room 2")).size(), 2u);

    // Another request domain sees none of them.
    Json other = list_body();
    other["domain"] = 5;
    EXPECT_TRUE(api().list(other).body["matches"].empty());

    // A summary carries the id, name and both sizes.
    Reply r = api().list(list_body(0, 1, "Room 7"));
    ASSERT_EQ(r.status, 200);
    const Json& m = r.body["matches"][0];
    EXPECT_EQ(m["name"], "Room 7");
    EXPECT_EQ(m["current_size"], 1);
    EXPECT_EQ(m["max_size"], 8);
    EXPECT_TRUE(m["network_id"].is_number_unsigned());
}

TEST_P(MatchmakerTest, JoinTakesAPlaceUntilTheRoomIsFull) {
    start_service();
    Reply host = api().create(create_body("Duel", 3));
    ASSERT_EQ(host.status, 200);
    const uint64_t id = host.body["network_id"];
    std::set<int> nodes{host.body["node_id"].get<int>()};
    for (int i = 0; i < 2; ++i) {
        Reply j = api().join(join_body(id));
        ASSERT_EQ(j.status, 200) << j.body.dump();
        EXPECT_EQ(j.body["network_id"], id);
        EXPECT_EQ(j.body["host_address"], "127.0.0.1");
        EXPECT_EQ(j.body["host_port"], shared_probe_echo().port());
        EXPECT_NE(j.body["access_token"], host.body["access_token"]);
        nodes.insert(j.body["node_id"].get<int>());
    }
    EXPECT_EQ(nodes.size(), 3u);  // every place has its own node id
    EXPECT_EQ(api().list(list_body()).body["matches"][0]["current_size"], 3);

    Reply full = api().join(join_body(id));
    EXPECT_EQ(full.status, 409);
    EXPECT_EQ(full.error(), "the room is full");
    EXPECT_FALSE(full.body["success"].get<bool>());

    Reply unknown = api().join(join_body(id + 1));
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.error(), "no such room");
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

TEST_P(MatchmakerTest, AJoinHoldsItsPlaceOnlyUntilTheHostsCountOrItsTimeRunsOut) {
    MatchmakerOptions o = options();
    o.join_hold_seconds = 0.5;
    start_service(o);
    Reply host = api().create(create_body("Pair", 2));
    ASSERT_EQ(host.status, 200);
    const uint64_t id = host.body["network_id"];

    // A joiner that never reaches the host holds the one free place, whatever the host's
    // count says, until its time runs out; then the next joiner gets it.
    std::vector<Reply> joiners;
    for (int i = 0; i < 6; ++i) {
        Reply r;
        ASSERT_TRUE(wait_until([&] { return (r = api().join(join_body(id))).status == 200; }, 10)) << r.body.dump();
        joiners.push_back(r);
        EXPECT_EQ(api().join(join_body(id)).status, 409);
        ASSERT_EQ(api().heartbeat(heartbeat_body(host.body, 1)).status, 200);
        EXPECT_EQ(api().join(join_body(id)).status, 409) << "the host's count freed a place still held";
    }
    // The room remembers the last four (two per place); older joiners are forgotten.
    EXPECT_EQ(api().drop(drop_body(joiners[0].body)).status, 404);
    EXPECT_EQ(api().drop(drop_body(joiners[1].body)).status, 404);
    EXPECT_EQ(api().drop(drop_body(joiners[2].body)).status, 200);
    EXPECT_EQ(api().drop(drop_body(joiners[5].body)).status, 200);

    // A joiner the host's count includes keeps its place after its hold: the count decides.
    Reply arrived;
    ASSERT_TRUE(wait_until([&] { return (arrived = api().join(join_body(id))).status == 200; }, 10));
    ASSERT_EQ(api().heartbeat(heartbeat_body(host.body, 2)).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(api().join(join_body(id)).status, 409);
    EXPECT_EQ(api().list(list_body()).body["matches"][0]["current_size"], 2);
    // It leaves: its place is free at once.
    EXPECT_EQ(api().drop(drop_body(arrived.body)).status, 200);
    EXPECT_EQ(api().join(join_body(id)).status, 200);
}

TEST_P(MatchmakerTest, JoinsFromOneAddressThatNeverArriveCannotFillARoom) {
    MatchmakerOptions o = options();
    o.holds_per_address = 2;  // as by default
    start_service(o);
    Reply host = api().create(create_body("Eight", 8));
    ASSERT_EQ(host.status, 200);
    const uint64_t id = host.body["network_id"];
    // Seven joins per heartbeat from one address: two hold places, the rest are turned back.
    int held = 0;
    for (int i = 0; i < 7; ++i) {
        Reply r = api().join(join_body(id));
        if (r.status == 200) ++held;
        else {
            EXPECT_EQ(r.status, 429) << r.body.dump();
            EXPECT_EQ(r.error(), "joins from this address are still on their way to this room; wait a moment");
        }
    }
    EXPECT_EQ(held, 2);
    ASSERT_EQ(api().heartbeat(heartbeat_body(host.body, 1)).status, 200);
    EXPECT_EQ(api().list(list_body()).body["matches"][0]["current_size"], 3);  // the host and two on their way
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

TEST_P(MatchmakerTest, NamesComeBackAsSentLessWhatWouldHideOrRestyleThem) {
    start_service();
    struct Case {
        std::string sent;
        std::string listed;  // "" when refused
    } cases[] = {
        {"\xe2\x98\x85 Sterne \xc3\xbc\xc3\xb6", "\xe2\x98\x85 Sterne \xc3\xbc\xc3\xb6"},
        {"quote \" and \\ slash", "quote \" and \\ slash"},
        {" spaced  out ", "spaced  out"},
        {std::string(64, 'x'), std::string(64, 'x')},
        {"I <3 tanks > you", "I <3 tanks > you"},
        {"<color=red>Red</color> Team", "Red Team"},
        {"<<b>b>Bold", "Bold"},
        {"Evil\xe2\x80\xae" "gnp.exe", "Evilgnp.exe"},                // a right-to-left override
        {"Zero\xe2\x80\x8bwidth\xe2\x80\x8d", "Zerowidth"},          // zero-width space and joiner
        {"Isolate\xe2\x81\xa6" "d\xe2\x81\xa9", "Isolated"},            // bidi isolates
        {"\xef\xbb\xbf" "BOM", "BOM"},
        {"\xe2\x80\x8b\xe2\x80\x8b", ""},                              // nothing visible
        {"<b></b>", ""},
        {"\xe3\x80\x80 \xc2\xa0" "", ""},                                   // only blanks
        {"1\t2", ""},                                                      // a control character
    };
    std::set<std::string> expected;
    for (const auto& c : cases) {
        Reply r = api().create(create_body(c.sent));
        EXPECT_EQ(r.status, c.listed.empty() ? 400 : 200) << c.sent << ": " << r.body.dump();
        if (!c.listed.empty()) {
            expected.insert(c.listed);
        } else if (c.sent != "1\t2") {
            EXPECT_EQ(r.error(), "\"name\" shows nothing once invisible characters and markup are taken out");
        }
    }
    std::vector<std::string> listed = api().names(list_body(0, 100));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
}

TEST_P(MatchmakerTest, AListingNamesEachRoomsHostCleanedAndAnOlderGameThatNamesNoneIsStillTaken) {
    start_service();
    struct Case {
        std::optional<std::string> sent;  // none: a game of an earlier version
        std::string listed;
    } cases[] = {
        {"Alice", "Alice"},
        {"<b>Bob</b>\xe2\x80\xae", "Bob"},  // markup and a right-to-left override
        {std::nullopt, ""},
        {"A name far longer than a player may take", "A name far longer than a"},
    };
    std::set<std::string> expected;
    for (const auto& c : cases) {
        Json body = create_body("Arena");
        if (c.sent) body["host_name"] = *c.sent;
        Reply r = api().create(body);
        ASSERT_EQ(r.status, 200) << r.body.dump();
        expected.insert(c.listed);
    }
    std::set<std::string> hosts;
    Reply listed = api().list(list_body());
    ASSERT_EQ(listed.status, 200) << listed.body.dump();
    for (const Json& m : listed.body["matches"]) hosts.insert(m.value("host_name", "?"));
    EXPECT_EQ(hosts, expected);  // four rooms of one name, told apart by their hosts
}

// A room with bots says how many of its players are people; Quick match goes by that count.
TEST_P(MatchmakerTest, AListingSaysHowManyOfARoomsPlayersArePeople) {
    start_service();
    struct Case {
        const char* name;
        int current;                // the host's count
        std::optional<int> humans;  // none: a game of before, which does not say
        int joins;                  // joins on their way (people: bots never join through the service)
        int listed_current, listed_humans;
    } cases[] = {
        {"Bots", 5, 1, 0, 5, 1},
        {"Nobody", 4, 0, 0, 4, 0},
        {"Older", 3, std::nullopt, 0, 3, 3},
        {"Arriving", 4, 0, 1, 5, 1},
    };
    for (const auto& c : cases) {
        Reply host = api().create(create_body(c.name));
        ASSERT_EQ(host.status, 200) << host.body.dump();
        Json beat = heartbeat_body(host.body, c.current);
        if (c.humans) beat["humans"] = *c.humans;
        ASSERT_EQ(api().heartbeat(beat).status, 200) << c.name;
        for (int i = 0; i < c.joins; ++i) ASSERT_EQ(api().join(join_body(host.body["network_id"])).status, 200);
    }
    Reply listed = api().list(list_body());
    ASSERT_EQ(listed.status, 200) << listed.body.dump();
    ASSERT_EQ(listed.body["matches"].size(), std::size(cases));
    for (const auto& c : cases)
        for (const Json& m : listed.body["matches"])
            if (m["name"] == c.name) {
                EXPECT_EQ(m["current_size"], c.listed_current) << c.name;
                EXPECT_EQ(m["humans"], c.listed_humans) << c.name;
            }
    Reply more = api().create(create_body("More"));
    Json beat = heartbeat_body(more.body, 2);
    beat["humans"] = 3;
    Reply refused = api().heartbeat(beat);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.error(), "\"current_size\" must be from 1 to the room's size (from 0 for a host that does not "
                               "play), and \"humans\" at most that");
}

// A room server plays no tank: its room of four is four players' places, counted from none.
TEST_P(MatchmakerTest, AHostThatDoesNotPlayHoldsNoPlaceOfItsRoom) {
    start_service();
    Json body = create_body("Served", 4);
    body["host_plays"] = false;
    Reply server = api().create(body);
    ASSERT_EQ(server.status, 200) << server.body.dump();
    Reply player_hosted = api().create(create_body("Hosted", 4));  // a game of before says nothing: its host plays
    ASSERT_EQ(player_hosted.status, 200);
    auto listed = [&](const char* name) {
        Reply rooms = api().list(list_body());
        for (const Json& m : rooms.body["matches"])
            if (m["name"] == name) return m["current_size"].get<int>();
        return -1;
    };
    EXPECT_EQ(listed("Served"), 0);
    EXPECT_EQ(listed("Hosted"), 1);
    EXPECT_EQ(api().heartbeat(heartbeat_body(server.body, 0)).status, 200);
    EXPECT_EQ(api().heartbeat(heartbeat_body(player_hosted.body, 0)).status, 400);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(api().join(join_body(server.body["network_id"])).status, 200) << i;
    EXPECT_EQ(api().join(join_body(server.body["network_id"])).status, 409);  // four players fill it
    EXPECT_EQ(listed("Served"), 4);
    EXPECT_EQ(api().heartbeat(heartbeat_body(server.body, 5)).status, 400);
}

// Room servers of the operator's own sign their creates with the secret they share with the
// service: several on one machine are let past its address's allowance; nobody else is.
TEST_P(MatchmakerTest, ASignedRoomServerCreateIsNotHeldToItsAddressesAllowance) {
    const std::string secret(40, 's');
    auto signed_create = [&](const std::string& name, const std::string& key, int64_t skew = 0) {
        CreateMatchRequest r;
        r.name = name;
        r.size = 8;
        r.port = shared_probe_echo().port();
        r.serverTime = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count() + skew;
        r.serverMac = sign_text(key, matchmaking::server_signed_text(r));
        Json body = create_body(name);
        body["server_time"] = r.serverTime;
        body["server_mac"] = r.serverMac;
        return body;
    };
    MatchmakerOptions o = options();
    o.rooms_per_address = 1;
    o.creates_per_minute = 6;
    o.server_secret = secret;
    start_service(o);
    struct Case {
        const char* what;
        Json body;
        int status;
        std::string error;
    } cases[] = {
        {"signed", signed_create("Arena", secret), 200, ""},
        {"signed again", signed_create("Dunes", secret), 200, ""},
        {"another key", signed_create("Forged", std::string(40, 'x')), 403, "the room server's mac is wrong"},
        {"a minute late", signed_create("Stale", secret, -60), 403, "the room server's time is more than 30 s off"},
        {"another room's mac", [&] {
             Json b = signed_create("Honest", secret);
             b["name"] = "Swapped";
             return b;
         }(), 403, "the room server's mac is wrong"},
    };
    for (const Case& c : cases) {
        Reply r = api().create(c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.dump();
        if (!c.error.empty()) {
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
    }
    // The servers' rooms are not the address's: a player there still opens its one room, and
    // no more.
    EXPECT_EQ(api().create(create_body("A player's")).status, 200);
    EXPECT_EQ(api().create(create_body("Another")).status, 429);
    EXPECT_EQ(api().names(list_body()).size(), 3u);
    // A service that takes no room servers takes no signed create either.
    Api plain(start_service(options()).port());
    Reply refused = plain.create(signed_create("Arena", secret));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.error(), "this service takes no room servers");
}

TEST(ListingLine, ALineWrittenBeforeHostsWereNamedReadsWithNoHost) {
    mm::Room room;
    room.name = "Arena";
    room.host_name = "Alice";
    room.max_size = 8;
    auto now = mm::from_listing_line(7, mm::to_listing_line(room));
    ASSERT_TRUE(now);
    EXPECT_EQ(now->summary.name, "Arena");
    EXPECT_EQ(now->summary.hostName, "Alice");
    EXPECT_EQ(now->summary.human_players(), 1);
    auto before = mm::from_listing_line(7, "0\t0\t1\t8\t\tArena");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->summary.name, "Arena");
    EXPECT_EQ(before->summary.hostName, "");
    // Written before people and bots were counted apart: every player is a person.
    auto unsaid = mm::from_listing_line(7, "0\t0\t5\t8\t\tArena\tAlice");
    ASSERT_TRUE(unsaid);
    EXPECT_EQ(unsaid->summary.hostName, "Alice");
    EXPECT_EQ(unsaid->summary.humans, -1);
    EXPECT_EQ(unsaid->summary.human_players(), 5);
    room.current_size = room.reported_size = 5;
    room.reported_humans = 2;
    auto said = mm::from_listing_line(7, mm::to_listing_line(room));
    ASSERT_TRUE(said);
    EXPECT_EQ(said->summary.hostName, "Alice");
    EXPECT_EQ(said->summary.human_players(), 2);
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
