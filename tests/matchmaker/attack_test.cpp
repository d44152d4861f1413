// The service under clients that try to take it away from others: slow, silent and
// reopened connections, endless headers, and a Redis that stalls or fills up. In each, the
// honest request is answered and what the attack costs the service stays bounded.
#include <signal.h>

#include <atomic>
#include <fstream>

#include "matchmaker_fixture.h"
#include "raw_connection.h"

#ifndef TB_MATCHMAKER
#define TB_MATCHMAKER "tank-matchmaker"
#endif

namespace {

std::string loopback(int a, int b) { return "127.0." + std::to_string(a) + "." + std::to_string(b); }

// Resident memory of a process, in KiB (0 if unknown).
long resident_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:" && in >> value) return value;
        in.ignore(4096, '\n');
    }
    return 0;
}

TEST_F(ServiceTest, SlowAndSilentConnectionsLeaveHonestListsAnswered) {
    MatchmakerOptions o = options();
    o.request_seconds = 1;
    o.idle_seconds = 1;
    start_service(o);
    ASSERT_EQ(api().create(create_body("Honest")).status, 200);
    const uint16_t port = services_[0]->port();

    // 14 connections sending a request a byte at a time, 30 silent ones opened again as soon
    // as the service closes them; from addresses of their own, so no per-address cap is met.
    std::vector<RawConnection> slow(14), silent(30);
    for (size_t i = 0; i < slow.size(); ++i) ASSERT_TRUE(slow[i].open(port, loopback(2, 1 + int(i % 2))));
    for (size_t i = 0; i < silent.size(); ++i) ASSERT_TRUE(silent[i].open(port, loopback(3, 1 + int(i % 4))));
    std::atomic<bool> stop{false};
    std::atomic<int> slow_closed{0}, reopened{0};
    std::thread attacker([&] {
        const std::string request = post_text("/v1/matches/list", list_body().dump());
        std::vector<size_t> sent(slow.size(), 0);
        for (int tick = 0; tick < 200 && !stop; ++tick) {  // 200 ticks of 20 ms at most
            for (size_t i = 0; i < slow.size(); ++i)
                if (slow[i].is_open() && !slow[i].send(request.substr(sent[i]++ % request.size(), 1))) {
                    slow[i].close();
                    ++slow_closed;
                }
            for (size_t i = 0; i < silent.size(); ++i)
                if (silent[i].closed_by_service(0) && silent[i].open(port, loopback(3, 1 + int(i % 4)))) ++reopened;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    for (int i = 0; i < 4; ++i) {
        Api honest(port);  // a fresh connection for each, as a new player's would be
        Reply r = honest.list(list_body());
        EXPECT_EQ(r.status, 200) << "honest list " << i << ": " << r.body.dump();
        EXPECT_EQ(r.body["matches"].size(), 1u);
    }
    // Every slow request runs out of time and is closed, and so does every silent connection.
    EXPECT_TRUE(wait_until([&] { return slow_closed == int(slow.size()); }, 20)) << slow_closed << " closed";
    EXPECT_TRUE(wait_until([&] { return reopened >= int(silent.size()); }, 20)) << reopened << " reopened";
    stop = true;
    attacker.join();
    EXPECT_EQ(api().list(list_body()).status, 200);
}

TEST_F(ServiceTest, ConnectionsOverTheCapsAreTurnedAwayOrGiveWay) {
    MatchmakerOptions o = options();
    o.connections_per_address = 4;
    o.connections = 16;
    start_service(o);
    const uint16_t port = services_[0]->port();

    // A fifth connection from one address is told why and closed.
    std::vector<RawConnection> one(5);
    for (auto& c : one) ASSERT_TRUE(c.open(port, loopback(4, 1)));
    const std::string turned = one[4].read(5000);
    EXPECT_EQ(turned.rfind("HTTP/1.1 429 ", 0), 0u) << turned;
    EXPECT_NE(turned.find("too many requests; slow down"), std::string::npos) << turned;
    EXPECT_TRUE(one[4].closed_by_service(5000));
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(one[i].closed_by_service(0));

    // Every place taken by silent connections: the oldest waiting one gives way to a new one.
    std::vector<RawConnection> crowd(12);
    for (size_t i = 0; i < crowd.size(); ++i) ASSERT_TRUE(crowd[i].open(port, loopback(5, 1 + int(i % 3))));
    Reply r = Api(port).list(list_body());
    EXPECT_EQ(r.status, 200) << r.body.dump();
    EXPECT_TRUE(one[0].closed_by_service(5000)) << "the oldest silent connection is still open";

    // A client that reopens connections spends its request allowance doing so.
    MatchmakerOptions limited = options();
    limited.requests_per_second = 5;  // bursts of 10
    MatchmakerService& service = start_service(limited);
    int answered = 0, turned_away = 0;
    for (int i = 0; i < 30; ++i) {
        RawConnection c;
        ASSERT_TRUE(c.open(service.port(), loopback(6, 1)));
        c.send(post_text("/v1/matches/list", list_body().dump()));
        const std::string reply = c.read(5000);
        if (reply.rfind("HTTP/1.1 429 ", 0) == 0) ++turned_away;
        if (reply.rfind("HTTP/1.1 200 ", 0) == 0) ++answered;
    }
    EXPECT_GE(answered, 10);  // the burst
    EXPECT_GE(turned_away, 15) << answered << " answered";
}

TEST_F(ServiceTest, EndlessHeadersAreCutShortAndCostBoundedMemory) {
    TempDir dir;
    ChildProcess service;
    const std::string port_file = dir.file("port");
    std::vector<std::string> args{TB_MATCHMAKER, "--listen", "127.0.0.1:0", "--port-file", port_file};
    for (const std::string& f : unlimited_flags(write_secret_file(dir))) args.push_back(f);
    ASSERT_TRUE(service.start(args, dir.file("log")));
    uint16_t port = 0;
    ASSERT_TRUE(wait_until([&] { return bool(std::ifstream(port_file) >> port); })) << "no port";
    Api honest(port);
    ASSERT_EQ(honest.list(list_body()).status, 200);
    const long before = resident_kib(service.pid());

    // 14 connections each offering a million header lines (about 16 MB).
    std::string lines;
    for (int i = 0; i < 4096; ++i) lines += "X-Pad-" + std::to_string(i % 10) + ": " + std::string(6, 'v') + "\r\n";
    std::vector<RawConnection> floods(14);
    std::vector<bool> cut(floods.size(), false);
    for (size_t i = 0; i < floods.size(); ++i) {
        ASSERT_TRUE(floods[i].open(port, loopback(7, 1 + int(i % 4))));
        floods[i].send("POST /v1/matches/list HTTP/1.1\r\nHost: x\r\n");
    }
    for (int round = 0; round < 256; ++round)  // 256 rounds of 64 KiB: a million lines each
        for (size_t i = 0; i < floods.size(); ++i)
            if (!cut[i] && !floods[i].send(lines)) cut[i] = true;
    for (size_t i = 0; i < floods.size(); ++i)
        EXPECT_TRUE(cut[i] || floods[i].closed_by_service(5000)) << "flood " << i << " was read to the end";

    EXPECT_EQ(honest.list(list_body()).status, 200);
    const long after = resident_kib(service.pid());
    EXPECT_LT(after - before, 16 * 1024) << "grew from " << before << " KiB to " << after << " KiB";

    // Headers under the byte limit but too many of them are refused too.
    RawConnection many;
    ASSERT_TRUE(many.open(port));
    std::string request = "POST /v1/matches/list HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 100; ++i) request += "X-" + std::to_string(i) + ": 1\r\n";
    request += "Content-Length: 2\r\n\r\n{}";
    many.send(request);
    const std::string reply = many.read(5000);
    EXPECT_EQ(reply.rfind("HTTP/1.1 431 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("the headers are too long or too many"), std::string::npos) << reply;
}

TEST_F(ServiceTest, AFrozenRedisIsAQuickRefusalAndStallsNothingElse) {
    start_redis();
    MatchmakerOptions o = options();
    o.connections_per_address = 64;  // the players below all come from 127.0.0.1
    start_service(o);
    MatchmakerOptions mem = options();
    mem.store = "memory";
    MatchmakerService& beside = start_service(mem);
    ASSERT_EQ(api().create(create_body("Before")).status, 200);
    ASSERT_EQ(Api(beside.port()).create(create_body("In memory")).status, 200);

    ASSERT_EQ(kill(redis_->pid(), SIGSTOP), 0);
    std::vector<std::thread> players;
    std::vector<int> statuses(12, 0);
    for (size_t i = 0; i < statuses.size(); ++i)
        players.emplace_back([&, i] { statuses[i] = Api(services_[0]->port()).list(list_body()).status; });
    // Meanwhile requests that need no store, and a service on the memory store, are answered.
    EXPECT_EQ(api().post("/v1/matches/leave", list_body()).status, 404);
    EXPECT_EQ(Api(beside.port()).names(list_body()), (std::vector<std::string>{"In memory"}));
    for (auto& t : players) t.join();
    for (size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], 503) << "list " << i;
    Reply r = api().create(create_body("During"));
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.error(), "the room store is unavailable; try again");

    ASSERT_EQ(kill(redis_->pid(), SIGCONT), 0);
    EXPECT_TRUE(wait_until([&] { return api().list(list_body()).status == 200; }, 10));
    EXPECT_EQ(api().names(list_body()), (std::vector<std::string>{"Before"}));
}

TEST_F(ServiceTest, ARedisAtItsMemoryLimitStillTakesHeartbeatsAndDrops) {
    start_redis();
    start_service();
    Reply host = api().create(create_body("Live", 4));
    ASSERT_EQ(host.status, 200);
    Reply joiner = api().join(join_body(host.body["network_id"]));
    ASSERT_EQ(joiner.status, 200);
    Reply other = api().create(create_body("Other", 4));
    ASSERT_EQ(other.status, 200);

    // Full: every write that could grow it is refused from now on.
    ASSERT_EQ(redis_->command({"CONFIG", "SET", "maxmemory", "1"}), "OK");
    ASSERT_EQ(redis_->command({"SET", "probe", "x"}), "") << "Redis still takes writes";
    EXPECT_EQ(api().create(create_body("New")).status, 503);
    EXPECT_EQ(api().join(join_body(host.body["network_id"])).status, 503);

    Reply beat = api().heartbeat(heartbeat_body(host.body, 2));
    EXPECT_EQ(beat.status, 200) << beat.body.dump();
    EXPECT_EQ(api().drop(drop_body(joiner.body)).status, 200);
    EXPECT_EQ(api().drop(drop_body(other.body)).status, 200);
    Reply listed = api().list(list_body());
    ASSERT_EQ(listed.status, 200);
    ASSERT_EQ(listed.body["matches"].size(), 1u) << listed.body.dump();
    EXPECT_EQ(listed.body["matches"][0]["name"], "Live");
    EXPECT_EQ(listed.body["matches"][0]["current_size"], 1);  // the host's two, less the joiner who left
}

TEST_F(ServiceTest, ARedisThatMayEvictRoomsIsRefusedAtStart) {
    for (const char* policy : {"allkeys-lru", "volatile-ttl", "allkeys-random"}) {
        RedisServer redis({"--maxmemory-policy", policy});
        std::string why;
        ASSERT_TRUE(redis.start(why)) << why;
        MatchmakerOptions o = options();
        o.store = redis.url();
        MatchmakerService service(o);
        EXPECT_FALSE(service.start(why));
        EXPECT_EQ(why, "Redis at 127.0.0.1:" + std::to_string(redis.port()) + " has maxmemory-policy " + policy +
                           ", which may evict open rooms; set maxmemory-policy noeviction");
    }
}

}  // namespace
