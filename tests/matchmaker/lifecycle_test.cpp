// Starting and stopping the service inside a process, as the game does, and the reasons a
// start fails.
#include "matchmaker_fixture.h"

#ifndef TB_MATCHMAKER
// Runs the service through start and stop, first as an object in this process and in the last test
// as the separate tank-matchmaker program. A start that fails returns false and puts its reason in
// a string, and the tests check that text as well as the result. Services expected to fail are
// built directly, because start_service expects success. These tests never call start_redis, so
// options() gives them the memory store.
#define TB_MATCHMAKER "tank-matchmaker"
#endif

namespace {

TEST_F(ServiceTest, StartAndStopRepeatInOneProcess) {
    // One object serves all three rounds, so anything a stop left behind would show in the next
    // start.
    MatchmakerService service(options());
    for (int round = 0; round < 3; ++round) {
        std::string why;
        ASSERT_TRUE(service.start(why)) << why;
        EXPECT_TRUE(service.running());
        ASSERT_NE(service.port(), 0);
        Api client(service.port());
        EXPECT_EQ(client.create(create_body("Round " + std::to_string(round))).status, 200);
        // Each round creates one room; if rooms outlived the stop, the second round would list 2.
        EXPECT_EQ(client.names(list_body()).size(), 1u);  // rooms in memory go with the stop
        EXPECT_FALSE(service.start(why));
        EXPECT_EQ(why, "the matchmaking service is already running");
        service.stop();
        EXPECT_FALSE(service.running());
        EXPECT_EQ(service.port(), 0);
        // Api returns a default Reply, with status 0, when no HTTP response comes back.
        EXPECT_EQ(client.list(list_body()).status, 0) << "still answering after stop";
    }
    service.stop();  // a second stop does nothing
}

TEST_F(ServiceTest, AGivenPortIsUsedAndATakenOneIsAClearError) {
    MatchmakerService& first = start_service();
    MatchmakerOptions same = options();
    same.port = first.port();
    MatchmakerService second(same);
    std::string why;
    EXPECT_FALSE(second.start(why));
    EXPECT_EQ(why, "cannot listen on 127.0.0.1:" + std::to_string(first.port()) + ": Address already in use");
    EXPECT_FALSE(second.running());

    const uint16_t port = first.port();
    // Only stopped, not destroyed: services_ owns the object until TearDown, so the reference
    // stays valid.
    first.stop();
    // The port is free again at once: the game may start its own service on it.
    ASSERT_TRUE(wait_until([&] { return second.start(why); }, 5)) << why;
    EXPECT_EQ(second.port(), port);
    EXPECT_EQ(Api(port).create(create_body("Again")).status, 200);
}

TEST_F(ServiceTest, BadOptionsAreRefusedBeforeAnythingStarts) {
    // Each case makes one change to options that are otherwise good, and the whole message is
    // compared, so a refusal for another reason fails the test.
    struct Case {
        std::function<void(MatchmakerOptions&)> change;
        std::string why;
    } cases[] = {
        {[](auto& o) { o.store = "disk"; }, "unknown store \"disk\" (memory or redis://HOST:PORT)"},
        {[](auto& o) { o.store = "redis://"; }, "bad Redis address \"redis://\""},
        {[](auto& o) { o.store = "redis://127.0.0.1:0"; }, "bad Redis address \"redis://127.0.0.1:0\""},
        {[](auto& o) { o.heartbeat_timeout = 0; }, "the heartbeat timeout must be 0.05 to 3600 seconds"},
        {[](auto& o) { o.heartbeat_timeout = 1e9; }, "the heartbeat timeout must be 0.05 to 3600 seconds"},
        {[](auto& o) { o.requests_per_second = -1; }, "requests per second must be 0 (no limit) to 1000000"},
        {[](auto& o) { o.max_rooms = 0; }, "the most open rooms must be 1 to 1000000"},
        {[](auto& o) { o.connections_per_address = 0; }, "connections per address must be 1 to 1024, and in all 1 to 65536"},
        {[](auto& o) { o.connections = 70000; }, "connections per address must be 1 to 1024, and in all 1 to 65536"},
        {[](auto& o) { o.host = "localhost6"; }, "cannot listen on localhost6: not an IP address"},
        {[](auto& o) { o.tls_cert_file = "/nonexistent/cert.pem"; }, "TLS needs both a certificate and a key"},
        // not this machine's
        {[](auto& o) { o.host = "203.0.113.1"; }, "cannot listen on 203.0.113.1:0: Cannot assign requested address"},
    };
    for (auto& c : cases) {
        MatchmakerOptions o = options();
        c.change(o);
        MatchmakerService s(o);
        std::string why;
        EXPECT_FALSE(s.start(why)) << c.why;
        EXPECT_EQ(why, c.why);
        EXPECT_FALSE(s.running());
    }

    // No Redis at the address: said at start, not at the first request.
    MatchmakerOptions o = options();
    // The helper closes its socket before returning the port, so a connection there should be
    // refused. The port differs from run to run, hence the search for a part of the message below.
    o.store = "redis://127.0.0.1:" + std::to_string(free_loopback_port());
    MatchmakerService s(o);
    std::string why;
    EXPECT_FALSE(s.start(why));
    EXPECT_NE(why.find("cannot reach Redis at 127.0.0.1:"), std::string::npos) << why;
}

TEST_F(ServiceTest, TooManyOpenRoomsAreRefusedUntilOneCloses) {
    MatchmakerOptions o = options();
    // options() allows 1000 rooms per address, so the cap of 3 is what refuses the fourth room,
    // with 503 rather than the 429 of the per-address limits.
    o.max_rooms = 3;
    start_service(o);
    std::vector<Reply> rooms;
    for (int i = 0; i < 3; ++i) rooms.push_back(api().create(create_body("Room " + std::to_string(i))));
    Reply refused = api().create(create_body("One more"));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.error(), "too many open rooms; try again later");
    // Dropping needs the ids and the access token from the create reply. It takes the count from 3
    // to 2, leaving space for one more.
    ASSERT_EQ(api().drop(drop_body(rooms[0].body)).status, 200);
    EXPECT_EQ(api().create(create_body("One more")).status, 200);
}

TEST_F(ServiceTest, TheServiceOnItsOwnNeedsTheRelaySecretAndSaysSo) {
    TempDir dir;
    const std::string short_secret = dir.file("short.secret");
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // child reads it. With its newline it is 10 bytes, under the 32 asked for.
    std::ofstream(short_secret) << "too short\n";
    struct Case {
        const char* what;
        std::vector<std::string> flags;
        std::string says;
    } cases[] = {
        {"no secret", {}, "no relay secret: set --secret-file FILE or the environment variable TANK_RELAY_SECRET"},
        {"a short one", {"--secret-file", short_secret}, "at least 32 bytes"},
        {"a missing file", {"--secret-file", dir.file("none")}, "cannot read the secret file " + dir.file("none")},
    };
    // Children inherit this process's environment; a secret set there would spoil the case that
    // expects none.
    unsetenv("TANK_RELAY_SECRET");
    for (const Case& c : cases) {
        std::vector<std::string> args{TB_MATCHMAKER, "--listen", "127.0.0.1:0", "--port-file", dir.file("port")};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ChildProcess p;
        // A log for each case, since ChildProcess appends and text from an earlier case could
        // otherwise satisfy the search.
        const std::string log = dir.file(std::string(c.what) + ".log");
        ASSERT_TRUE(p.start(args, log));
        // The log is read only after the child has ended, when its output is complete. If it is
        // still running after 10 seconds, the assertion leaves the test and the destructor of p
        // kills it.
        ASSERT_TRUE(wait_until([&] { return !p.alive(); }, 10)) << c.what << ": it started";
        std::ifstream in(log);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(said.find(c.says), std::string::npos) << c.what << ": " << said;
        // "too short" is the content of the secret file itself, so finding it in the output would
        // mean the secret leaked into the log.
        EXPECT_EQ(said.find("too short"), std::string::npos) << "the secret was printed";
        // The cases share one port file path, and a stream that cannot open the file converts to
        // false.
        EXPECT_FALSE(std::ifstream(dir.file("port"))) << c.what << ": it listened";
    }
}

}  // namespace
