// A host and a real ENet client on 127.0.0.1, driven message by message: the class check,
// the world a client is given, commands, client calls, state, transforms, destroy, leaving,
// and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "../../tools/netsim/raw_client.h"
#include "net/net_fixture.h"
#include "platform/engine/template.h"
#include "platform/net/net_transform.h"

namespace {


// Drops the four header bytes, two of length and two of type.
std::string body_hex(const std::vector<uint8_t>& m) { return net::to_hex(std::span(m).subspan(4)); }

class Remote : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        make_templates();
        ASSERT_TRUE(net->register_spawnable("Crate"));
        net->player_template = "ProbeTank";
        auto& manager = engine().create_object("Manager");
        manager.add_component<NetIdentity>();
        manager.add_component<Probe>();
        ASSERT_TRUE(net->start_host(0));
        frames(1);  // the host's own player: object 2
        Template t = Template::find("Crate");
        SceneObject* o = instantiate(t, {1, 2, 3}, identity_rotation());
        crate = o->get_component<Probe>();
        crate->score = 7;
        ASSERT_TRUE(net->spawn(o, t));  // object 3
        pump = [this] { frames(1); };
    }
    void TearDown() override {
        client.close();
        NetTest::TearDown();
    }
    // Connects, says hello and asks for the world and a player object; ends with the
    // client's own player spawned (object 4).
    void join() {
        ASSERT_TRUE(client.connect(net->port(), pump));
        client.hello();
        ASSERT_TRUE(client.wait(pump, [&] { return !client.of_type(net::SceneMsg::type).empty(); }));
        client.ready_and_add_player();
        ASSERT_TRUE(client.wait(pump, [&] { return client.of_type(net::SpawnMsg::type).size() == 3; }));
    }
    void send_command(int32_t hash, uint32_t object, int arg) {
        NetWriter w;
        net::begin_call(w, net::kCommandMessage, hash, object);
        w.write_int32(arg);
        net::finish_message(w);
        client.send(w);
    }

    RawClient client;
    // Points into an object the host can destroy; after that it must not be used.
    Probe* crate = nullptr;
    std::function<void()> pump;
};

TEST_F(Remote, AClientGetsEveryObjectWithItsFullStateThenItsOwnPlayer) {
    join();
    std::vector<uint16_t> types;
    for (auto& m : client.received)
        if (RawClient::type_of(m) != net::TransformsMsg::type) types.push_back(RawClient::type_of(m));
    // welcome, session, scene, scene object, 3 spawns (and the host tank's first transform)
    EXPECT_EQ(types, (std::vector<uint16_t>{21, 33, 23, 27, 26, 26, 26}));

    net::SpawnSceneMsg scene;
    auto scene_msgs = client.of_type(27);
    auto r0 = RawClient::body(scene_msgs[0]);
    ASSERT_TRUE(net::read(r0, scene));
    EXPECT_EQ(scene.object, 1u);
    EXPECT_EQ(scene.scene_key, "/Manager#0");

    std::vector<net::SpawnMsg> spawns(3);
    auto spawn_msgs = client.of_type(26);
    for (int i = 0; i < 3; ++i) {
        auto r = RawClient::body(spawn_msgs[i]);
        ASSERT_TRUE(net::read(r, spawns[i])) << r.error();
    }
    EXPECT_EQ(spawns[0].object, 2u);  // the host's player: neither ours nor under our authority
    EXPECT_EQ(client.template_of(spawns[0]), "ProbeTank");
    EXPECT_EQ(spawns[0].flags, 0);
    EXPECT_EQ(spawns[1].object, 3u);
    EXPECT_EQ(spawns[1].template_index, 1u) << "by its place in the session's table";
    EXPECT_EQ(client.template_of(spawns[1]), "Crate");
    EXPECT_NEAR(spawns[1].position.x, 1, 0.005f);  // packed within the map's bounds
    EXPECT_NEAR(spawns[1].position.y, 2, 0.005f);
    EXPECT_NEAR(spawns[1].position.z, 3, 0.005f);
    ASSERT_EQ(spawns[1].states.size(), 1u);
    EXPECT_EQ(net::to_hex(spawns[1].states[0]), "07 05 00 63 72 61 74 65");  // score 7, "crate"
    EXPECT_EQ(spawns[2].object, 4u);
    EXPECT_EQ(spawns[2].flags, net::kFlagLocalPlayer | net::kFlagAuthority);
    ASSERT_EQ(spawns[2].states.size(), 2u);  // the transform sync writes nothing, the probe its state
    EXPECT_TRUE(spawns[2].states[0].empty());

    NetIdentity* theirs = net->find(4);
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(theirs->owner(), 1);
    EXPECT_FALSE(theirs->is_local_player());
    EXPECT_FALSE(theirs->has_authority());
    EXPECT_EQ(net->connections(), (std::vector<uint32_t>{1}));
}

TEST_F(Remote, CommandsRunOnTheServerOnlyFromTheirOwner) {
    join();
    send_command(Probe::kCmdCmdPoke, 4, 9);   // its own player
    send_command(Probe::kCmdCmdPoke, 3, 8);   // the server's crate
    send_command(Probe::kCmdCmdPoke, 99, 7);  // nothing
    // The messages are handled in the order sent, so the complaint about object 99 shows that the
    // two commands before it have been dealt with. Only then does the absence of "poke 8" prove
    // anything.
    ASSERT_TRUE(client.wait(pump, [&] { return logsink::contains("object 99 does not exist"); }));
    // The text has no " at once" at its end, which shows that the command came from a peer and did
    // not take the host shortcut.
    EXPECT_EQ(std::count(Probe::events.begin(), Probe::events.end(), "poke 9 on 4"), 1);
    EXPECT_EQ(
        std::count_if(Probe::events.begin(), Probe::events.end(), [](auto& e) { return e.find("poke 8") != e.npos; }),
        0);
    EXPECT_TRUE(logsink::contains("Dropped CmdPoke from client 1: it has no authority over object 3"));
}

TEST_F(Remote, ClientCallsReachTheRemoteClientAndTheHostsOwn) {
    join();
    client.received.clear();
    crate->RpcEcho(1, "all");
    ASSERT_TRUE(client.wait(pump, [&] { return !client.of_type(net::kClientCallMessage).empty(); }));
    // The length 0C is 12: five bytes of hash, one of object 3, one for the number 1, two of text
    // length and three letters.
    EXPECT_EQ(net::to_hex(client.of_type(net::kClientCallMessage)[0]),
              "0C 00 02 00 FB 02 4F 52 50 03 01 03 00 61 6C 6C");
    EXPECT_EQ(std::count(Probe::events.begin(), Probe::events.end(), "echo 1 all on 3"), 1);
}

TEST_F(Remote, AChangedVariableReachesTheClientAsOneDelta) {
    join();
    client.received.clear();
    crate->set_score(8);
    crate->set_score(9);  // two changes in one interval travel as one
    frames(30);
    client.poll();
    auto states = client.of_type(net::StateMsg::type);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(body_hex(states[0]), "03 01 00 02 01 09");  // object 3, one entry: component 0, 2 bytes: bits 1, 9
}

TEST_F(Remote, TransformsGoFromTheDriverToTheOthers) {
    join();
    // The client drives its own tank; the host's copy glides there within one interval.
    NetWriter w;
    net::write(w, net::TransformMsg{4, {3, 0, 0}, {0, 0, 0, 1}});
    client.send(w);
    ASSERT_TRUE(client.wait(
        pump, [&] { return net->find(4)->object().position().x > 2.99f; }, 100));

    // The host drives its own tank: updates while it moves, one batch a network tick (20 a second).
    client.received.clear();
    SceneObject& mine = net->find(2)->object();
    for (int i = 0; i < 60; ++i) {
        mine.translate({0.1f, 0, 0});
        frames(1);
        client.poll();
    }
    client.wait(
        pump, [] { return false; }, 10);
    // Quantized within the map's bounds.
    auto moves = client.of_type(net::TransformsMsg::type);
    EXPECT_GE(moves.size(), 19u);
    EXPECT_LE(moves.size(), 22u);  // and once more where it came to rest
    ASSERT_FALSE(moves.empty());
    net::TransformsMsg last;
    auto r = RawClient::body(moves.back());
    ASSERT_TRUE(net::read(r, last, net::Bounds{})) << r.error();
    ASSERT_EQ(last.entries.size(), 1u);
    EXPECT_EQ(last.entries[0].object, 2u);
    EXPECT_NEAR(last.entries[0].position.x, mine.position().x, 0.35f);  // at most a tick behind

    // A transform for an object the client does not drive is dropped.
    NetWriter bad;
    net::write(bad, net::TransformMsg{3, {50, 0, 0}, {0, 0, 0, 1}});
    client.send(bad);
    ASSERT_TRUE(client.wait(pump, [] { return logsink::contains("Dropped a transform of object 3 from client 1"); }));
    EXPECT_EQ(crate->object().position(), (Vec3{1, 2, 3}));
}

// A client call is news at once only to the players it concerns: the owner of its object (a
// victim sees its health drop) and the player whose command made it (a shooter sees its hit
// land). It leaves for them at the end of its frame, with whatever waited before it, unless
// the tick is due next frame; the others have it with the next tick's transforms. Nothing
// overtakes a call that waits.
TEST_F(Remote, AClientCallLeavesAtOnceOnlyForThePlayersItConcerns) {
    join();  // the watching client: connection 1, its tank object 4
    RawClient driver;  // another player, connection 2, driving its tank (object 5) every frame
    ASSERT_TRUE(driver.connect(net->port(), pump));
    driver.hello();
    ASSERT_TRUE(driver.wait(pump, [&] { return !driver.of_type(net::SceneMsg::type).empty(); }));
    driver.ready_and_add_player();
    ASSERT_TRUE(driver.wait(pump, [&] { return net->find(5) != nullptr; }));
    Probe* watchers_tank = net->find(4)->find_component<Probe>();
    Probe::on_poke = [&](Probe&, int n) { crate->RpcEcho(n, "poked"); };

    auto echoes = [](RawClient& rc) {
        std::vector<int> got;
        for (auto& m : rc.of_type(net::kClientCallMessage)) {
            NetReader r = RawClient::body(m);
            r.read_packed();
            r.read_identity();
            got.push_back(r.read_int32());
        }
        return got;
    };
    struct Seen {
        bool tick = false;  // the watcher had the tick's transforms
        std::vector<int> watcher, driver;
    };
    float x = 0;
    // One host frame, with `during` run just before it, and what reached each client in it:
    // `expect_watcher` and `expect_driver` calls are waited for, then a moment for anything more.
    auto frame = [&](const std::function<void()>& during, size_t expect_watcher = 0, size_t expect_driver = 0) {
        NetWriter w;
        net::write(w, net::TransformsMsg{uint32_t(x * 1000), {{5, true, {x += 0.05f, 0, 0}, {0, 0, 0, 1}}}},
                   net::Bounds{});
        driver.send(w, net::kTransformChannel);
        driver.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // it has reached the host
        client.received.clear();
        driver.received.clear();
        if (during) during();
        frames(1);
        for (int i = 0; i < 200 && (echoes(client).size() < expect_watcher || echoes(driver).size() < expect_driver);
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            client.poll();
            driver.poll();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        client.poll();
        driver.poll();
        return Seen{!client.of_type(net::TransformsMsg::type).empty(), echoes(client), echoes(driver)};
    };
    int ticked = -1;
    for (int i = 0; i < 30 && ticked < 0; ++i)
        if (frame(nullptr).tick) ticked = i;
    ASSERT_GE(ticked, 0) << "no tick";
    auto poke = [&](int n) {
        NetWriter w;
        net::begin_call(w, net::kCommandMessage, Probe::kCmdCmdPoke, 5);
        w.write_int32(n);
        net::finish_message(w);
        net->receive(2, w.bytes());  // as the driver's command comes in
    };

    // Ticks are three frames apart at 20 a second. The frame after a tick: a call about the
    // crate, which no one owns, then one about the watcher's tank. The watcher has both, in
    // order, at once; the driver neither yet.
    Seen first = frame(
        [&] {
            crate->RpcEcho(1, "about no one");
            watchers_tank->RpcEcho(2, "about the watcher");
        },
        2, 0);
    EXPECT_FALSE(first.tick);
    EXPECT_EQ(first.watcher, (std::vector<int>{1, 2}));
    EXPECT_EQ(first.driver, std::vector<int>{});

    // The frame before a tick: the driver's command makes a call about the crate. It concerns
    // the driver, but waits the one frame for the tick.
    Seen second = frame([&] { poke(3); });
    EXPECT_FALSE(second.tick);
    EXPECT_EQ(second.driver, std::vector<int>{});
    EXPECT_EQ(second.watcher, std::vector<int>{});

    // The tick: each has what waited for it.
    Seen third = frame(nullptr, 1, 3);
    EXPECT_TRUE(third.tick);
    EXPECT_EQ(third.driver, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(third.watcher, std::vector<int>{3});

    // The frame after: the driver's command again. The driver sees it at once, the watcher
    // two frames on, with the tick.
    Seen fourth = frame([&] { poke(4); }, 0, 1);
    EXPECT_FALSE(fourth.tick);
    EXPECT_EQ(fourth.driver, std::vector<int>{4}) << "the shooter sees its own shot at once";
    EXPECT_EQ(fourth.watcher, std::vector<int>{});
    EXPECT_EQ(frame(nullptr).watcher, std::vector<int>{});
    Seen sixth = frame(nullptr, 1, 0);
    EXPECT_TRUE(sixth.tick);
    EXPECT_EQ(sixth.watcher, std::vector<int>{4});
    driver.close();
}

// A spawn that waits in the queue for the tick counts its wait in the milliseconds its shell
// has flown, so that the copy starts where the server's shell is when it leaves, not where it
// was when it was made. Three shells made between three frames in a row leave with the next
// tick, each 1, 2 or 3 frames after it was made.
TEST_F(Remote, AShellSpawnThatWaitsForTheTickCountsItsWaitAsFlight) {
    Template::from_json("Dart", Json::parse(R"({"name": "Dart", "components": [{"type": "NetIdentity"},
        {"type": "NetTransform", "ballistic": true}]})"));
    ASSERT_TRUE(net->register_spawnable("Dart"));
    join();
    std::vector<uint32_t> darts;
    for (int i = 0; i < 3; ++i) {
        Template t = Template::find("Dart");
        SceneObject* o = instantiate(t, {0, 1, 0}, identity_rotation());
        o->get_component<NetTransform>()->velocity = {0, 0, 40};
        ASSERT_TRUE(net->spawn(o, t));
        darts.push_back(o->get_component<NetIdentity>()->net_id());
        frames(1);
    }
    std::vector<double> flown_ms;
    ASSERT_TRUE(client.wait(pump, [&] {
        flown_ms.clear();
        for (auto& m : client.of_type(net::SpawnMsg::type)) {
            net::SpawnMsg s;
            auto r = RawClient::body(m);
            if (!net::read(r, s, client.session.bounds) || client.template_of(s) != "Dart") continue;
            if (s.states.size() != 1 || s.states[0].size() != 8) return false;
            flown_ms.push_back(s.states[0][6] | s.states[0][7] << 8);  // after the velocity
        }
        return flown_ms.size() == 3;
    }));
    std::sort(flown_ms.begin(), flown_ms.end());
    const double frame_ms = kFixedStep * 1000.0;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(flown_ms[k], (k + 1) * frame_ms, 1.0) << "shell " << k;
}

TEST_F(Remote, DestroyReachesTheClientAndALeavingClientTakesItsPlayer) {
    net->rejoin_window = 0;  // no waiting for it to come back
    join();
    Ref<SceneObject> crate_obj = crate->object().ref();
    net->destroy(&crate->object());
    ASSERT_TRUE(client.wait(pump, [&] { return !client.of_type(net::DestroyMsg::type).empty(); }));
    EXPECT_EQ(body_hex(client.of_type(net::DestroyMsg::type)[0]), "03");
    EXPECT_FALSE(crate_obj);

    Ref<SceneObject> theirs = net->find(4)->object().ref();
    client.close();
    for (int i = 0; i < 300 && theirs; ++i) frames(1);
    EXPECT_FALSE(theirs);
    EXPECT_TRUE(logsink::contains("Client 1 left"));
}

// A client that does not speak as the host does is told why and let go: other networked
// classes, or an older protocol (one that names spawns' templates in full, say).
TEST_F(Remote, AClientWithOtherNetworkedClassesOrAnOlderProtocolIsRefused) {
    auto intruder = net::class_signatures();
    intruder.push_back({"Intruder", 0, {}});
    struct Case {
        const char* name;
        std::vector<net::ClassSignature> classes;
        uint16_t version;
        const char* reason;
    } cases[] = {
        {"another class", intruder, net::kProtocolVersion,
         "networked classes differ: the client has the networked class \"Intruder\", the server does not"},
        {"an older protocol", net::class_signatures(), 1, "protocol version 1, the server speaks 2"},
    };
    int connection = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient peer;
        logsink::clear();
        ++connection;
        ASSERT_TRUE(peer.connect(net->port(), pump));
        peer.hello(c.classes, c.version);
        ASSERT_TRUE(peer.wait(
            pump, [&] { return peer.disconnected; }, 600));
        auto refusals = peer.of_type(net::RefuseMsg::type);
        ASSERT_EQ(refusals.size(), 1u);
        net::RefuseMsg m;
        auto r = RawClient::body(refusals[0]);
        ASSERT_TRUE(net::read(r, m));
        EXPECT_EQ(m.reason, c.reason);
        EXPECT_TRUE(logsink::contains("Refused client " + std::to_string(connection) + ": " + c.reason));
        EXPECT_TRUE(peer.of_type(net::SpawnMsg::type).empty());
    }
}

TEST_F(Remote, BadMessagesAreDroppedWithOneErrorLineEach) {
    join();
    // Apart from the one that tests the length, each frame has a correct length field, so it
    // passes the splitter and fails at the stage its name describes. For example, 08 covers the
    // hash, object 4, argument 9 and one stray byte.
    struct Case {
        const char* name;
        const char* hex;
        const char* line;
    } cases[] = {
        {"trailing garbage", "08 00 05 00 FB 01 4F 52 50 04 09 00",
         "Dropped CmdPoke for object 4 from client 1: 1 unexpected bytes"},
        {"argument cut short", "05 00 05 00 FB 01 4F 52 50", "Dropped a command from client 1"},
        {"unknown hash", "07 00 05 00 FB 99 99 99 99 04 09", "no message has the hash 99999999"},
        {"a client call from a client", "06 00 02 00 FB 02 4F 52 50 04", "client calls come only from the server"},
        {"length past the packet", "FF 00 05 00 FB", "Dropped the rest of a packet from client 1"},
        {"a server's message", "01 00 1C 00 03", "not one a client sends"},
        {"a bad transform", "03 00 1F 00 04 00 00", "Dropped a transform message from client 1"},
    };
    std::string last_error;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        int before = error_lines();
        std::vector<uint8_t> b;
        ASSERT_TRUE(net::from_hex(c.hex, b));
        client.send(b);
        ASSERT_TRUE(client.wait(
            pump, [&] { return error_lines() > before; }, 100));
        // Gives a second error line time to appear, so that the exact count below means something.
        frames(3);
        EXPECT_EQ(error_lines(), before + 1);
        EXPECT_TRUE(logsink::contains(c.line)) << logsink::lines().back().text;
        // Keeps the newest error only. The contains check above searches all the lines, of other
        // levels too, so this ties the text to the error just caused.
        for (auto& l : logsink::lines())
            if (l.level == LogLevel::Error) last_error = l.text;
        EXPECT_NE(last_error.find(c.line), std::string::npos) << last_error;
    }
    // The connection still works.
    send_command(Probe::kCmdCmdPoke, 4, 1);
    ASSERT_TRUE(
        client.wait(pump, [] { return std::count(Probe::events.begin(), Probe::events.end(), "poke 1 on 4") == 1; }));
}

TEST_F(Remote, NothingButHelloIsTakenBeforeTheWelcome) {
    ASSERT_TRUE(client.connect(net->port(), pump));
    // Sent straight after connecting, without a hello.
    send_command(Probe::kCmdCmdPoke, 2, 1);
    ASSERT_TRUE(client.wait(
        pump, [] { return logsink::contains("Dropped a command message from client 1: it has not been welcomed"); }));
    EXPECT_TRUE(
        std::none_of(Probe::events.begin(), Probe::events.end(), [](auto& e) { return e.find("poke") != e.npos; }));
}

}  // namespace
