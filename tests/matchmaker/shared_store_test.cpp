// Rooms in Redis shared by tank-matchmaker processes: what one process opens the other lists
// and joins, two processes never overfill a room between them, and a restarted process (or
// Redis itself) loses nothing it should keep.
#include <atomic>
#include <fstream>

#include "matchmaker_fixture.h"

#ifndef TB_MATCHMAKER
// Fallback for builds that don't define the name themselves. It has to stay a string literal,
// because start() joins it to its error text at compile time.
#define TB_MATCHMAKER "tank-matchmaker"
#endif

namespace {

// One tank-matchmaker process on a free port.
class MatchmakerProcess {
public:
    MatchmakerProcess(const TempDir& dir, std::string name) : dir_(dir), name_(std::move(name)) {}

    // Launches the process and returns only once its port is known or the attempt has failed; on
    // false, why holds the reason. It can be called again after kill_hard(), reusing the same name
    // and files.
    bool start(const std::string& store, std::string& why) {
        const std::string port_file = dir_.file(name_ + ".port");
        // A restart under the same name uses the same path, so a port file left by the previous
        // run would end the wait below at once with a dead port.
        std::remove(port_file.c_str());
        std::vector<std::string> args{TB_MATCHMAKER, "--listen", "127.0.0.1:0", "--store", store, "--port-file",
                                      port_file};
        for (const std::string& f : unlimited_flags(write_secret_file(dir_))) args.push_back(f);
        if (!process_.start(args, dir_.file(name_ + ".log"))) {
            why = "cannot run " TB_MATCHMAKER;
            return false;
        }
        // Clears the port of an earlier run, so that a failed restart can't return true on the old
        // value.
        port_ = 0;
        // Each poll reopens the file. While it is missing or empty, port_ stays 0 and polling goes
        // on; a process that has died ends the wait early.
        wait_until([&] {
            std::ifstream in(port_file);
            return bool(in >> port_) || !process_.alive();
        });
        if (port_ == 0) why = name_ + " did not start; see " + dir_.file(name_ + ".log");
        return port_ != 0;
    }
    // SIGKILL can't be caught, so the process gets no chance to save anything on its way out.
    void kill_hard() { process_.stop(SIGKILL); }
    uint16_t port() const { return port_; }

private:
    // Held by reference, so the folder must outlive this object.
    const TempDir& dir_;
    std::string name_;
    ChildProcess process_;
    uint16_t port_ = 0;
};

class SharedStoreTest : public ServiceTest {
protected:
    void SetUp() override {
        start_redis();
        std::string why;
        ASSERT_TRUE(a.start(redis_->url(), why)) << why;
        ASSERT_TRUE(b.start(redis_->url(), why)) << why;
    }
    // Declared before a and b, so it is built before them and destroyed after them.
    TempDir dir;
    MatchmakerProcess a{dir, "a"}, b{dir, "b"};
};

TEST_F(SharedStoreTest, WhatOneProcessOpensTheOtherListsJoinsAndCloses) {
    Api on_a(a.port()), on_b(b.port());
    Reply host = on_a.create(create_body("Shared", 4));
    ASSERT_EQ(host.status, 200) << host.body.dump();
    EXPECT_EQ(on_b.names(list_body()), (std::vector<std::string>{"Shared"}));

    Reply joiner = on_b.join(join_body(host.body["network_id"]));
    ASSERT_EQ(joiner.status, 200) << joiner.body.dump();
    EXPECT_EQ(joiner.body["host_address"], "127.0.0.1");
    // The host counts as one player and the join made through b adds the second.
    EXPECT_EQ(on_a.list(list_body()).body["matches"][0]["current_size"], 2);

    // Tokens one process issued are good at the other.
    EXPECT_EQ(on_b.heartbeat(heartbeat_body(host.body, 3)).status, 200);
    // The heartbeat's 3 replaces the stored size of 2; the joiner's drop then brings it back to 2.
    EXPECT_EQ(on_a.list(list_body()).body["matches"][0]["current_size"], 3);
    EXPECT_EQ(on_a.drop(drop_body(joiner.body)).status, 200);
    EXPECT_EQ(on_b.list(list_body()).body["matches"][0]["current_size"], 2);
    // A drop with the host's reply closes the whole room, where the joiner's only gave up a place.
    EXPECT_EQ(on_b.drop(drop_body(host.body)).status, 200);
    EXPECT_TRUE(on_a.names(list_body()).empty());
    EXPECT_EQ(on_a.join(join_body(host.body["network_id"])).status, 404);
}

TEST_F(SharedStoreTest, JoinsRacingThroughBothProcessesNeverOverfillARoom) {
    for (int round = 0; round < 5; ++round) {
        Reply host = Api(a.port()).create(create_body("Race " + std::to_string(round), 4));
        ASSERT_EQ(host.status, 200);
        const uint64_t id = host.body["network_id"];
        // Atomic because 16 threads count into them at once.
        std::atomic<int> joined{0}, full{0}, other{0};
        std::vector<std::thread> players;
        for (int i = 0; i < 16; ++i)
            players.emplace_back([&, i] {
                // Odd players go through a and even ones through b, eight each, every thread with
                // its own client.
                Api api(i % 2 ? a.port() : b.port());
                const int status = api.join(join_body(id)).status;
                (status == 200 ? joined : status == 409 ? full : other)++;
            });
        for (auto& t : players) t.join();
        // The host already holds one of the 4 places, so 3 joins succeed and the other 16 - 3 = 13
        // get 409.
        EXPECT_EQ(joined, 3) << "round " << round;
        EXPECT_EQ(full, 13) << "round " << round;
        EXPECT_EQ(other, 0) << "round " << round;
        // Rooms of earlier rounds are never dropped, so the request names this round's room.
        Reply listed = Api(b.port()).list(list_body(0, 1, "Race " + std::to_string(round)));
        EXPECT_EQ(listed.body["matches"][0]["current_size"], 4);
    }
}

TEST_F(SharedStoreTest, AProcessKilledAndStartedAgainLosesNothing) {
    // Declared outside the block because their tokens are used again after the restart.
    Reply host, joiner;
    {
        Api on_a(a.port());
        host = on_a.create(create_body("Survivor", 4));
        ASSERT_EQ(host.status, 200);
        joiner = on_a.join(join_body(host.body["network_id"]));
        ASSERT_EQ(joiner.status, 200);
    }
    a.kill_hard();
    b.kill_hard();  // nothing left running but Redis
    std::string why;
    ASSERT_TRUE(a.start(redis_->url(), why)) << why;
    // A new client is needed: listening on port 0 lets the system pick a different port on each
    // start.
    Api on_a(a.port());

    Reply listed = on_a.list(list_body());
    ASSERT_EQ(listed.body["matches"].size(), 1u) << listed.body.dump();
    EXPECT_EQ(listed.body["matches"][0]["name"], "Survivor");
    EXPECT_EQ(listed.body["matches"][0]["current_size"], 2);
    EXPECT_EQ(on_a.heartbeat(heartbeat_body(host.body, 2)).status, 200);
    EXPECT_EQ(on_a.drop(drop_body(joiner.body)).status, 200);
    // The joiner's drop has just freed a place, and the surviving room still takes new players.
    EXPECT_EQ(on_a.join(join_body(host.body["network_id"])).status, 200);
    EXPECT_EQ(on_a.drop(drop_body(host.body)).status, 200);
    EXPECT_TRUE(on_a.names(list_body()).empty());
}

TEST_F(ServiceTest, RedisGoingAwayIsAPassingRefusalNotACrash) {
    start_redis();
    MatchmakerOptions o = options();
    start_service(o);
    ASSERT_EQ(api().create(create_body("Before")).status, 200);

    redis_->stop();
    Reply down = api().list(list_body());
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.error(), "the room store is unavailable; try again");
    EXPECT_EQ(api().create(create_body("During")).status, 503);

    // Back again (empty, as it saves nothing): the service reconnects by itself.
    ASSERT_TRUE(redis_->restart());
    // No wait or retry here: the very first request after Redis returns has to succeed.
    Reply up = api().list(list_body());
    EXPECT_EQ(up.status, 200) << up.body.dump();
    EXPECT_TRUE(up.body["matches"].empty());
    EXPECT_EQ(api().create(create_body("After")).status, 200);
    EXPECT_EQ(api().names(list_body()), (std::vector<std::string>{"After"}));
}

}  // namespace
