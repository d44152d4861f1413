// Relays as the service keeps them: signed heartbeats (good, forged, stale, replayed), the
// least-loaded pick at create, tickets the relay library accepts, rooms that live and die
// with their relay, and two service processes sharing two relays on one Redis.
#include <set>

#include "matchmaker_fixture.h"
#include "platform/matchmaking/matchmaking_messages.h"
#include "platform/relay/relay_ticket.h"

namespace {

const std::string kSecret = "a-relay-secret-of-the-tests-own-0123456789";

int64_t now_unix() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A relay's heartbeat body, signed with `secret`.
Json relay_beat(const std::string& id, int rooms, int peers = 0, int64_t time = now_unix(),
                const std::string& secret = kSecret) {
    // relay-a's UDP port is 9000, relay-b's 9001, ...
    RelayHeartbeatRequest r{id, "127.0.0.1:" + std::to_string(9000 + (id.back() - 'a')), "ws://127.0.0.1:9100",
                            rooms, peers, 1000, time, ""};
    r.mac = sign_text(secret, matchmaking::relay_signed_text(r));
    return matchmaking::write(r);
}

class RelayTest : public ServiceTest, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "redis") start_redis();
    }
    MatchmakerOptions relay_options() const {
        MatchmakerOptions o = options();
        o.relay_secret = kSecret;
        o.probe_decides = true;
        return o;
    }
    Reply beat(Api& api, const Json& body) { return api.post("/v1/relays/heartbeat", body); }
};

TEST_P(RelayTest, OnlyHeartbeatsSignedWithTheSecretAndOfTheirTimeAreTaken) {
    start_service(relay_options());
    const int64_t now = now_unix();
    struct Case {
        const char* what;
        Json body;
        int status;
        const char* error;
    } cases[] = {
        {"good", relay_beat("relay-a", 0, 0, now), 200, ""},
        {"the same again (a replay)", relay_beat("relay-a", 0, 0, now), 409,
         "a later heartbeat of this relay was taken already"},
        {"older than the last", relay_beat("relay-a", 0, 0, now - 5), 409,
         "a later heartbeat of this relay was taken already"},
        {"later", relay_beat("relay-a", 3, 0, now + 1), 200, ""},
        {"signed with another secret", relay_beat("relay-b", 0, 0, now, "another-secret-that-is-32-bytes-long!!"), 403,
         "the heartbeat's mac is wrong"},
        {"its load changed after signing",
         [&] {
             Json b = relay_beat("relay-b", 0, 0, now);
             b["rooms"] = 0 + 7;
             return b;
         }(),
         403, "the heartbeat's mac is wrong"},
        {"stale", relay_beat("relay-b", 0, 0, now - 60), 403, "the heartbeat's time is more than 30 s off"},
        {"from the future", relay_beat("relay-b", 0, 0, now + 60), 403, "the heartbeat's time is more than 30 s off"},
        {"no mac",
         [&] {
             Json b = relay_beat("relay-b", 0, 0, now);
             b.erase("mac");
             return b;
         }(),
         400, "missing field \"mac\""},
    };
    for (const Case& c : cases) {
        Reply r = beat(api(), c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.dump();
        if (c.status != 200) {
            EXPECT_EQ(r.error(), c.error) << c.what;
        }
    }
    // Only the good relay takes rooms.
    Reply room = api().create(create_body("On a relay"));
    ASSERT_EQ(room.status, 200) << room.body.dump();
    EXPECT_EQ(room.body["relay_udp"], "127.0.0.1:9000");
}

TEST_P(RelayTest, ACreateTakesTheLeastLoadedRelayAndEveryPlaceGetsATicket) {
    start_service(relay_options());
    ASSERT_EQ(beat(api(), relay_beat("relay-a", 5, 40)).status, 200);
    ASSERT_EQ(beat(api(), relay_beat("relay-b", 1, 4)).status, 200);
    ASSERT_EQ(beat(api(), relay_beat("relay-c", 1, 9)).status, 200);

    // Fewest rooms, then fewest peers: b; then b again (its two rooms against c's one and
    // the room this service gave b since) until they even out.
    std::vector<std::string> picked;
    std::vector<Reply> hosts;
    for (int i = 0; i < 4; ++i) {
        hosts.push_back(api().create(create_body("Room " + std::to_string(i))));
        ASSERT_EQ(hosts.back().status, 200) << hosts.back().body.dump();
        picked.push_back(hosts.back().body["relay_udp"]);
    }
    EXPECT_EQ(picked[0], "127.0.0.1:9001");  // b
    EXPECT_EQ(picked[1], "127.0.0.1:9002");  // c: b has 1 + 1 given, c 1
    EXPECT_NE(picked[2], "127.0.0.1:9000");
    EXPECT_NE(picked[3], "127.0.0.1:9000");  // a, with 5, waits until the others reach it

    // The host's ticket is for its own node as host, the joiner's for its node as player;
    // both verify with the relay library and the shared secret, and expire within 60 s.
    const Reply& host = hosts[0];
    EXPECT_EQ(host.body["direct"], true);
    EXPECT_EQ(host.body["relay_ws"], "ws://127.0.0.1:9100");
    std::string why;
    auto t = verify_ticket(host.body["ticket"].get<std::string>(), kSecret, now_unix(), &why);
    ASSERT_TRUE(t) << why;
    EXPECT_EQ(t->network_id, host.body["network_id"].get<uint64_t>());
    EXPECT_EQ(t->role, 'h');
    EXPECT_EQ(t->node_id, host.body["node_id"].get<uint16_t>());
    EXPECT_LE(t->expires_unix, now_unix() + 61);
    EXPECT_FALSE(verify_ticket(host.body["ticket"].get<std::string>(), "another-secret-that-is-32-bytes-long!!",
                               now_unix(), &why));

    Reply joiner = api().join(join_body(host.body["network_id"]));
    ASSERT_EQ(joiner.status, 200) << joiner.body.dump();
    EXPECT_EQ(joiner.body["relay_udp"], host.body["relay_udp"]);
    auto p = verify_ticket(joiner.body["ticket"].get<std::string>(), kSecret, now_unix(), &why);
    ASSERT_TRUE(p) << why;
    EXPECT_EQ(p->role, 'p');
    EXPECT_EQ(p->node_id, joiner.body["node_id"].get<uint16_t>());

    // A fresh ticket for a node of the room, with its own token only.
    struct Case {
        const char* what;
        Json place;
        std::string token;
        int status;
        char role;
    } cases[] = {
        {"the host", host.body, host.body["access_token"], 200, 'h'},
        {"a player", joiner.body, joiner.body["access_token"], 200, 'p'},
        {"a player with the host's token", joiner.body, host.body["access_token"], 403, 0},
        {"no token", host.body, "", 403, 0},
    };
    for (const Case& c : cases) {
        Reply r = api().post("/v1/matches/ticket", {{"network_id", c.place["network_id"]},
                                                    {"node_id", c.place["node_id"]},
                                                    {"access_token", c.token}});
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.dump();
        if (c.status != 200) continue;
        auto fresh = verify_ticket(r.body["ticket"].get<std::string>(), kSecret, now_unix(), &why);
        ASSERT_TRUE(fresh) << c.what << ": " << why;
        EXPECT_EQ(fresh->role, c.role);
        EXPECT_EQ(fresh->node_id, c.place["node_id"].get<uint16_t>());
        EXPECT_NE(r.body["ticket"], c.place["ticket"]) << "the same ticket twice";
        EXPECT_EQ(r.body["relay_udp"], host.body["relay_udp"]);
    }
}

TEST_P(RelayTest, AnUnreachedHostIsOfferedOnlyThroughItsRelayAndGoesWithIt) {
    MatchmakerOptions o = relay_options();
    o.relay_timeout_seconds = 2;  // long enough for the create below, and its probe's wait
    o.probe_seconds = 0.2;
    start_service(o);
    ProbeEcho silent;
    silent.answer(false);
    ASSERT_EQ(beat(api(), relay_beat("relay-a", 0)).status, 200);

    Json body = create_body("Behind a router");
    body["port"] = silent.port();
    Reply host = api().create(body);
    ASSERT_EQ(host.status, 200) << host.body.dump();
    EXPECT_EQ(host.body["direct"], false);
    EXPECT_EQ(host.body["host_address"], "");
    EXPECT_EQ(host.body["host_port"], 0);
    EXPECT_NE(host.body["ticket"], "");
    Reply joiner = api().join(join_body(host.body["network_id"]));
    ASSERT_EQ(joiner.status, 200) << joiner.body.dump();
    EXPECT_EQ(joiner.body["direct"], false);
    EXPECT_EQ(joiner.body["host_address"], "") << "a relay-only room's host address was handed out";
    EXPECT_EQ(joiner.body["relay_udp"], "127.0.0.1:9000");
    EXPECT_EQ(api().names(list_body()), (std::vector<std::string>{"Behind a router"}));

    // The relay falls silent: its room leaves the list, and joins and heartbeats find none.
    ASSERT_TRUE(wait_until([&] { return api().names(list_body()).empty(); }, 10));
    EXPECT_EQ(api().join(join_body(host.body["network_id"])).status, 404);
    EXPECT_EQ(api().heartbeat(heartbeat_body(host.body, 1)).status, 404);
    // With no relay left, a host nobody can reach is refused.
    Reply refused = api().create(body);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.error(), "The host cannot be reached.");
}

TEST_P(RelayTest, TheServiceInsideTheGameTakesNoRelays) {
    MatchmakerOptions o = options();  // no secret: a random one of its own
    start_service(o);
    Reply r = beat(api(), relay_beat("relay-a", 0));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.error(), "this service takes no relays");
    Reply room = api().create(create_body("Local"));
    ASSERT_EQ(room.status, 200);
    EXPECT_EQ(room.body["relay_udp"], "");
    EXPECT_EQ(room.body["ticket"], "");
    EXPECT_EQ(api().post("/v1/matches/ticket", {{"network_id", room.body["network_id"]},
                                                 {"node_id", room.body["node_id"]},
                                                 {"access_token", room.body["access_token"]}})
                  .error(),
              "this room has no relay");
}

INSTANTIATE_TEST_SUITE_P(Stores, RelayTest, ::testing::Values("memory", "redis"),
                         [](const auto& info) { return info.param; });

TEST_F(ServiceTest, TwoServicesShareTwoRelaysOnOneRedis) {
    start_redis();
    MatchmakerOptions o = options();
    o.relay_secret = kSecret;
    MatchmakerService& one = start_service(o);
    MatchmakerService& two = start_service(o);
    Api on_one(one.port()), on_two(two.port());
    // Each relay reports to one of the services; both services know both.
    ASSERT_EQ(on_one.post("/v1/relays/heartbeat", relay_beat("relay-a", 0)).status, 200);
    ASSERT_EQ(on_two.post("/v1/relays/heartbeat", relay_beat("relay-b", 0)).status, 200);
    std::set<std::string> used;
    std::vector<Reply> rooms;
    for (int i = 0; i < 8; ++i) {
        Reply r = (i % 2 ? on_two : on_one).create(create_body("Shared " + std::to_string(i)));
        ASSERT_EQ(r.status, 200) << r.body.dump();
        used.insert(r.body["relay_udp"]);
        rooms.push_back(r);
    }
    EXPECT_EQ(used, (std::set<std::string>{"127.0.0.1:9000", "127.0.0.1:9001"}));
    // A room made through one service is joined through the other with a ticket for its relay.
    Reply joined = on_two.join(join_body(rooms[0].body["network_id"]));
    ASSERT_EQ(joined.status, 200) << joined.body.dump();
    EXPECT_EQ(joined.body["relay_udp"], rooms[0].body["relay_udp"]);
    std::string why;
    EXPECT_TRUE(verify_ticket(joined.body["ticket"].get<std::string>(), kSecret, now_unix(), &why)) << why;
}

}  // namespace
