// A host against clients that do not play fair, over real ENet sockets on 127.0.0.1: silent
// connections, a full room, a flood of bad messages, a peer that vanishes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include "../../tools/netsim/raw_client.h"
#include "net/net_fixture.h"
#include "platform/engine/template.h"
#include "platform/net/net_transform.h"

namespace {

using Clock = std::chrono::steady_clock;

// This process's resident memory, in MiB (0 where /proc cannot tell).
double resident_mib() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long pages = 0, resident = 0;
    int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

class Hostile : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        make_templates();
        net->player_template = "ProbeTank";
        pump = [this] { frames(1); };
    }
    void host() {
        ASSERT_TRUE(net->start_host(0));
        frames(1);
    }
    // Connects and says hello; true once welcomed.
    bool join(RawClient& c) {
        if (!c.connect(net->port(), pump)) return false;
        c.hello();
        return c.wait(pump, [&] {
            return !c.of_type(net::WelcomeMsg::type).empty() || !c.of_type(net::RefuseMsg::type).empty();
        }) && !c.of_type(net::WelcomeMsg::type).empty();
    }
    // Runs host frames until `done` or `seconds` of real time passed.
    bool wait_for(const std::function<bool()>& done, double seconds, std::vector<RawClient*> poll = {}) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            for (auto* c : poll) c->poll();
            if (done()) return true;
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    // Why the host turned `c` away: the reason of its one refusal, or what was wrong with it.
    static std::string refusal(const RawClient& c) {
        auto refusals = c.of_type(net::RefuseMsg::type);
        if (refusals.size() != 1) return std::to_string(refusals.size()) + " refusals";
        net::RefuseMsg why;
        auto r = RawClient::body(refusals[0]);
        return net::read(r, why) ? why.reason : "an unreadable refusal";
    }
    std::function<void()> pump;
};

// Silent connections, all from this one address as honest players are: each costs at most
// its hello timeout, and whenever an honest player connects, the oldest silent one gives way.
TEST_F(Hostile, TwentySilentConnectionsKeepNoHonestPlayerOut) {
    net->max_clients = 4;
    net->handshake_allowance = 2;
    net->hello_timeout = 3;
    host();
    std::vector<std::unique_ptr<RawClient>> silent;
    std::vector<RawClient*> polled;
    for (int i = 0; i < 20; ++i) {
        silent.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(silent.back()->open(net->port()));
        polled.push_back(silent.back().get());
        wait_for([] { return false; }, 0.01, polled);
    }
    wait_for([] { return false; }, 0.2, polled);
    // Four honest players, well within the hello timeout of the silent ones: all get in.
    RawClient honest[4];
    int welcomed = 0;
    for (auto& h : honest) welcomed += join(h);
    std::printf("after 20 silent connections: %d of 4 honest joins welcomed\n", welcomed);
    EXPECT_EQ(welcomed, 4);
    EXPECT_EQ(net->places_taken(), 4);
    EXPECT_TRUE(logsink::contains("a newer connection"));
    // The room is full now: a fifth is told so.
    RawClient fifth;
    EXPECT_FALSE(join(fifth));
    EXPECT_EQ(refusal(fifth), "the room is full");
}

// Connects that never finish the transport's handshake (the answer never acknowledged) hold
// a place too, unseen by the game; they lose it after the hello timeout, and a player gets in.
TEST_F(Hostile, HalfOpenConnectsCostNoMoreThanTheHelloTimeout) {
    net->max_clients = 2;
    net->handshake_allowance = 1;
    net->hello_timeout = 0.5f;
    host();
    std::vector<std::unique_ptr<RawClient>> half;
    for (int i = 0; i < 8; ++i) {  // more than the host has places for
        half.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(half.back()->open(net->port()));
        half.back()->flush();  // the connect goes; nothing it gets back is ever read
    }
    ASSERT_TRUE(wait_for([] { return logsink::contains("did not finish connecting within 0.5 s"); }, 10));
    EXPECT_TRUE(net->connections().empty());
    RawClient a, b;
    EXPECT_TRUE(join(a));
    EXPECT_TRUE(join(b));
}

// One address may hold only so many connections: past them, a new one takes the place of a
// silent one of that address, or is refused when all of them play. A room server's bots all
// join from this machine's loopback: its allowance adds their places there, and no more.
struct AddressCase {
    const char* name;
    int max_clients, per_address, loopback_allowance;
    bool silent_first;  // a connection that never says hello holds a place first
    int players;        // who get in; the next one is refused
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class OneAddress : public Hostile, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(OneAddress, HoldsNoMoreThanItsShareOfTheRoom) {
    const AddressCase& c = GetParam();
    net->max_clients = c.max_clients;
    net->max_connections_per_address = c.per_address;
    net->loopback_allowance = c.loopback_allowance;
    host();
    RawClient quiet;
    if (c.silent_first) {
        ASSERT_TRUE(quiet.open(net->port()));
        wait_for([&] { return quiet.is_connected(); }, 2, {&quiet});
    }
    std::vector<std::unique_ptr<RawClient>> players;
    for (int i = 0; i < c.players; ++i) {
        players.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(join(*players.back())) << "player " << i + 1;
    }
    if (c.silent_first) {
        EXPECT_TRUE(logsink::contains("a newer connection from its address took its place"));
    }
    RawClient next;
    EXPECT_FALSE(join(next));
    EXPECT_EQ(refusal(next), "too many connections from one address");
    EXPECT_EQ(net->places_taken(), c.players);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneAddress,
                         ::testing::Values(AddressCase{"SilentConnectionGivesWay", 6, 3, 0, true, 3},
                                           AddressCase{"LoopbackAllowance", 8, 2, 2, false, 4}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Hostile, AFloodOfBadMessagesCostsAFewLinesAndNoPlayerIsHurt) {
    net->max_messages_per_second = 200;
    host();
    RawClient bad, good;
    ASSERT_TRUE(join(bad));
    ASSERT_TRUE(join(good));
    logsink::clear();
    // 300 packets, each of 50 frames that name no message, as fast as the socket takes them.
    NetWriter junk;
    for (int i = 0; i < 50; ++i) {
        NetWriter one;
        net::begin_call(one, net::kCommandMessage, int32_t(0x0BAD0000 + i), 1);
        net::finish_message(one);
        junk.write_bytes(one.bytes());
    }
    for (int i = 0; i < 300; ++i) bad.send(junk);
    // Packets larger than a peer may send are refused by the transport, whole: eight of
    // 1 MiB once grew the host by some 240 MiB for good.
    double before = resident_mib();
    std::vector<uint8_t> huge(1024 * 1024, 0);
    for (int i = 0; i < 8; ++i) bad.send(huge);
    wait_for([] { return false; }, 1.0, {&bad, &good});
    // The sending client lives in this process too and holds its own 8 MiB until it gives up.
    EXPECT_LT(resident_mib() - before, 40.0) << "the host must not keep what a peer floods it with";

    int lines = logsink::count("client 1");

    EXPECT_GT(lines, 0);
    EXPECT_LE(lines, 20) << "a flood must cost a bounded number of lines";
    EXPECT_TRUE(logsink::contains("Dropped messages from client 1: more than 200 a second"));
    EXPECT_EQ(logsink::count("client 2"), 0);
    // The host still serves the good client: it gets the world and its own player.
    good.ready_and_add_player();
    ASSERT_TRUE(wait_for(
        [&] {
            for (auto& m : good.of_type(net::SpawnMsg::type)) {
                net::SpawnMsg s;
                auto r = RawClient::body(m);
                if (net::read(r, s) && (s.flags & net::kFlagLocalPlayer)) return true;
            }
            return false;
        },
        5, {&good}));
}

TEST_F(Hostile, APeerThatVanishesIsNoticedWithinItsTimeout) {
    net->peer_timeout = 1.0f;
    host();
    std::vector<uint32_t> left;
    net->on_client_left = [&](uint32_t c) { left.push_back(c); };
    RawClient gone;
    ASSERT_TRUE(join(gone));
    gone.vanish();
    auto start = Clock::now();
    ASSERT_TRUE(wait_for([&] { return !left.empty(); }, 8));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(left, (std::vector<uint32_t>{1}));
}

// Players who join, take a tank and vanish leave their tanks waiting for a rejoin; those
// count against the room and give way, oldest first, to a new player.
TEST_F(Hostile, PlayersWhoJoinAndVanishDoNotFillARoom) {
    net->max_clients = 7;  // a room of eight, the host's own place included
    net->peer_timeout = 1.0f;
    host();
    size_t gone = 0;
    net->on_client_left = [&](uint32_t) { ++gone; };
    auto tanks = [&] { return engine().find_components<NetIdentity>().size(); };
    for (int wave = 0; wave < 3; ++wave) {
        SCOPED_TRACE(wave);
        RawClient players[7];
        for (auto& p : players) {
            ASSERT_TRUE(join(p));
            p.ready_and_add_player();
        }
        ASSERT_TRUE(wait_for([&] { return tanks() == 8; }, 8)) << tanks() << " tanks";
        for (auto& p : players) p.vanish();
        ASSERT_TRUE(wait_for([&] { return gone == 7u * (wave + 1); }, 10));
        std::printf("after %d players joined and vanished: %zu tanks in a room of 8\n", 7 * (wave + 1), tanks());
        EXPECT_EQ(net->places_taken(), 7) << "seven tanks wait for their players";
        EXPECT_EQ(tanks(), 8u);
    }
    // A new player gets in and gets its tank; the oldest waiting one made room.
    logsink::clear();
    RawClient late;
    ASSERT_TRUE(join(late));
    late.ready_and_add_player();
    ASSERT_TRUE(wait_for([&] { return logsink::contains("needs its place"); }, 5, {&late}));
    EXPECT_EQ(tanks(), 8u);
    EXPECT_EQ(net->places_taken(), 7);
}

}  // namespace

namespace {

// A client whose player tank can go 10 m/s at most, joined and ready; its tank is object 2.
class Checked : public Hostile {
protected:
    void SetUp() override {
        Hostile::SetUp();
        Template::from_json("CheckedTank",
                            Json::parse(R"({"name": "CheckedTank", "components": [{"type": "NetIdentity"},
            {"type": "NetTransform", "max_speed": 10, "max_fall_speed": 10, "yaw_only": true}, {"type": "Probe"}]})"));
        net->player_template = "CheckedTank";
        net->auto_add_player = false;  // the host plays no tank here
        host();
        ASSERT_TRUE(join(client));
        client.ready_and_add_player();
        ASSERT_TRUE(client.wait(pump, [&] { return net->find(1) != nullptr; }));
        tank = net->find(1);
        ASSERT_EQ(tank->owner(), 1);
    }
    void move_to(Vec3 p) {
        NetWriter w;
        net::write(w, net::TransformMsg{1, {p.x, p.y, p.z}, {0, 0, 0, 1}});
        client.send(w);
    }
    RawClient client;
    NetIdentity* tank = nullptr;
};

TEST_F(Checked, AForgedFarOrTooFastTransformIsClampedAndABrokenOneDropped) {
    struct Case {
        const char* name;
        Vec3 claim;
        const char* line;
    } cases[] = {
        {"far outside the map", {5000, 0, 0}, "(5000.00, 0.00, 0.00) is outside the map"},
        {"a jump across the map", {-100, 0, 90}, "(-100.00, 0.00, 90.00) is farther than it can move"},
    };
    double last = engine().unscaled_time();  // the tank stood at its spawn point since about now
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vec3 before = tank->object().position();
        move_to(c.claim);
        ASSERT_TRUE(client.wait(pump, [&] { return logsink::contains(c.line); }));
        // It may go no farther than its top speed allows in the (network) time since the last.
        double now = engine().unscaled_time();
        // Give or take a few frames.
        float reach = float(10 * ((now - last) * (1 + NetTransform::kSpeedTolerance) + NetTransform::kBankedSeconds + 0.1));
        last = now;
        wait_for([] { return false; }, 0.3, {&client});  // the copy glides to where it was let go
        float moved = glm::length(tank->object().position() - before);
        EXPECT_LE(moved, reach);
        EXPECT_LT(moved, glm::length(c.claim - before) / 2);
    }
    // A position that is not a number goes nowhere.
    Vec3 before = tank->object().position();
    move_to({std::nanf(""), 0, 0});
    ASSERT_TRUE(client.wait(pump, [] { return logsink::contains("the position is not a number"); }));
    EXPECT_EQ(tank->object().position(), before);
    // An honest move at its own speed passes unclamped.
    logsink::clear();
    for (int i = 1; i <= 10; ++i) {
        move_to(before + Vec3{0.4f * float(i), 0, 0});
        wait_for([] { return false; }, 0.05, {&client});
    }
    EXPECT_FALSE(logsink::contains("Clamped"));
}

// The speed table: a client claims a steady velocity at 10, 20 and 100 updates a second for
// two seconds; the host's copy moves at the claimed speed when it is honest (never clamped)
// and near its top speed (10 m/s, falling 10 m/s) when it is not, however often it sends.
TEST_F(Checked, SendingMoreOftenBuysNoSpeed) {
    struct Case {
        const char* why;
        int rate;      // updates a second
        Vec3 claimed;  // m/s
        bool honest;
    };
    std::vector<Case> cases;
    for (int rate : {10, 20, 100}) {
        cases.push_back({"honest, at the top speed", rate, {10, 0, 0}, true});
        cases.push_back({"honest, driving and falling", rate, {0, -10, 10}, true});
        cases.push_back({"three times the top speed", rate, {0, 0, -30}, false});
        cases.push_back({"falling three times as fast", rate, {0, -30, 0}, false});
    }
    const double kSeconds = 2.0, kFrom = 0.75;  // measured after the first allowance is spent
    for (auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} at {} a second", c.why, c.rate));
        Vec3 start{0, 20, 0};
        net->teleport(&tank->object(), start, identity_rotation());
        // Until the owner's updates come from there again.
        move_to(start);
        wait_for([] { return false; }, 0.3, {&client});
        move_to(start);
        frames(30);
        logsink::clear();
        double t0 = engine().unscaled_time();
        int sent = 0;
        Vec3 at_from{0, 0, 0};
        while (engine().unscaled_time() - t0 < kSeconds) {
            double t = engine().unscaled_time() - t0;
            for (; sent <= int(t * c.rate); ++sent) move_to(start + c.claimed * float(double(sent) / c.rate));
            frames(1);
            client.poll();
            if (at_from == Vec3{0, 0, 0} && t >= kFrom) at_from = tank->object().position();
        }
        Vec3 at_end = tank->object().position();
        double t_end = engine().unscaled_time() - t0;
        Vec3 last_claim = start + c.claimed * float(double(sent - 1) / c.rate);
        Vec3 v = (at_end - at_from) / float(t_end - kFrom);
        float ground = glm::length(Vec2{v.x, v.z}), fall = -v.y;
        std::printf("%-30s %3d/s claimed %5.1f m/s over the ground, %5.1f falling: relayed %5.1f and %5.1f\n", c.why,
                    c.rate, glm::length(Vec2{c.claimed.x, c.claimed.z}), -c.claimed.y, ground, fall);
        // An honest tank gets as far as it said it was: nothing of its way was cut (its copy
        // may go on a little past the last update, as remote copies do).
        wait_for([] { return false; }, 0.3, {&client});
        if (c.honest) {
            EXPECT_GE(glm::dot(tank->object().position() - last_claim, glm::normalize(c.claimed)), -0.05f);
        }
        float limit = float(10 * (1 + NetTransform::kSpeedTolerance)) + 0.5f;  // a frame's rounding
        EXPECT_LE(ground, limit);
        EXPECT_LE(fall, limit);
    }
}

TEST_F(Checked, ACallForAClientStillLoadingWaitsUntilItIsReady) {
    // A second client is welcomed and loading: it has not said ready.
    RawClient late;
    ASSERT_TRUE(join(late));
    tank->find_component<Probe>()->RpcEcho(5, "while you loaded");
    late.wait(
        pump, [] { return false; }, 10);
    EXPECT_TRUE(late.of_type(net::kClientCallMessage).empty());
    late.ready_and_add_player(false);
    ASSERT_TRUE(late.wait(pump, [&] { return !late.of_type(net::kClientCallMessage).empty(); }));
    // The world first, then the call, for an object it has by then.
    std::vector<uint16_t> types;
    for (auto& m : late.received) types.push_back(RawClient::type_of(m));
    auto spawn = std::find(types.begin(), types.end(), net::SpawnMsg::type);
    auto call = std::find(types.begin(), types.end(), net::kClientCallMessage);
    EXPECT_LT(spawn - types.begin(), call - types.begin());
    EXPECT_EQ(late.of_type(net::kClientCallMessage).size(), 1u);
}

TEST_F(Checked, AClientThatRejoinsWithItsTokenGetsItsOwnPlayerBack) {
    tank->find_component<Probe>()->set_score(42);  // what the match has made of it
    auto sessions = client.of_type(net::SessionMsg::type);
    ASSERT_EQ(sessions.size(), 1u);
    net::SessionMsg session;
    auto r = RawClient::body(sessions[0]);
    ASSERT_TRUE(net::read(r, session));

    client.vanish();
    ASSERT_TRUE(wait_for([&] { return logsink::contains("waits 30 s for it to rejoin"); }, 8));
    EXPECT_EQ(net->find(1), tank);  // still here, driven by no one

    // Someone else guessing: a wrong token gets nothing.
    RawClient guess;
    ASSERT_TRUE(join(guess));
    net::RejoinToken wrong = session.token;
    wrong[0] ^= 1;
    NetWriter w;
    net::write(w, net::ResumeMsg{wrong});
    guess.send(w);
    ASSERT_TRUE(guess.wait(pump, [] { return logsink::contains("no player object waits for that token"); }));
    EXPECT_EQ(tank->owner(), Replication::kNoOwner);

    // The same player, back with its token.
    RawClient back;
    ASSERT_TRUE(join(back));
    NetWriter resume;
    net::write(resume, net::ResumeMsg{session.token});
    back.send(resume);
    back.ready_and_add_player();
    ASSERT_TRUE(back.wait(pump, [&] {
        for (auto& m : back.of_type(net::SpawnMsg::type)) {
            net::SpawnMsg s;
            auto sr = RawClient::body(m);
            if (net::read(sr, s) && s.object == 1) return (s.flags & net::kFlagLocalPlayer) != 0;
        }
        return false;
    }));
    EXPECT_EQ(net->find(1), tank);
    EXPECT_EQ(tank->owner(), 3);  // the third connection
    EXPECT_EQ(tank->find_component<Probe>()->score, 42);
    back.wait(
        pump, [] { return false; }, 10);
    int players = 0;
    for (auto& m : back.of_type(net::SpawnMsg::type)) {
        net::SpawnMsg s;
        auto sr = RawClient::body(m);
        if (net::read(sr, s) && (s.flags & net::kFlagLocalPlayer)) ++players;
    }
    EXPECT_EQ(players, 1) << "its old object, and no second one";
}

TEST_F(Checked, AClientBackWithItsTokenBeforeItsOldLinkTimesOutTakesItsPlayerOver) {
    tank->find_component<Probe>()->set_score(42);
    auto sessions = client.of_type(net::SessionMsg::type);
    ASSERT_EQ(sessions.size(), 1u);
    net::SessionMsg session;
    auto r = RawClient::body(sessions[0]);
    ASSERT_TRUE(net::read(r, session));

    // The old link is still up as far as the host knows; the player is back on a new one.
    RawClient back;
    ASSERT_TRUE(join(back));
    NetWriter resume;
    net::write(resume, net::ResumeMsg{session.token});
    back.send(resume);
    back.ready_and_add_player();
    ASSERT_TRUE(back.wait(pump, [&] { return logsink::contains("rejoined as object 1"); }));
    EXPECT_TRUE(logsink::contains("Client 1 left: it came back on a new link"));
    EXPECT_EQ(net->find(1), tank);
    EXPECT_EQ(tank->owner(), 2);
    EXPECT_EQ(tank->find_component<Probe>()->score, 42);
    EXPECT_FALSE(logsink::contains("no player object waits for that token"));
}

}  // namespace

namespace {

// A player who leaves on purpose takes its tank off every peer at once; one whose link dies
// keeps its tank waiting for a rejoin.
TEST_F(Checked, ALeavingPlayerGoesAtOnceAndALostOneWaitsToRejoin) {
    net->peer_timeout = 1.0f;
    net->tick_rate = 60;  // a network tick every frame, so that "a frame" means a frame
    logsink::clear();
    RawClient watcher;  // another peer in the match
    ASSERT_TRUE(join(watcher));
    watcher.ready_and_add_player(false);
    ASSERT_TRUE(watcher.wait(pump, [&] { return !watcher.of_type(net::SpawnMsg::type).empty(); }));
    std::vector<uint32_t> left;
    net->on_client_left = [&](uint32_t c) { left.push_back(c); };
    auto destroyed = [&](uint32_t object) {
        for (auto& m : watcher.of_type(net::DestroyMsg::type)) {
            net::DestroyMsg d;
            auto r = RawClient::body(m);
            if (net::read(r, d) && d.object == object) return true;
        }
        return false;
    };

    // Leaving: the host takes it in at its next frame and tells the others in the same tick.
    uint32_t mine = tank->net_id();
    Ref<SceneObject> obj = tank->object().ref();
    client.leave();
    int n = 0;
    while (n < 3 && !(left.size() == 1 && !obj && destroyed(mine))) {
        frames(1);
        watcher.poll();
        ++n;
    }
    EXPECT_LE(n, 2) << "frames until the leaving player's tank was gone everywhere";
    EXPECT_EQ(net->find(mine), nullptr);
    EXPECT_FALSE(obj);
    EXPECT_TRUE(destroyed(mine));
    EXPECT_TRUE(logsink::contains("Client 1 left: the player left the match"));
    EXPECT_FALSE(logsink::contains("for it to rejoin"));

    // A lost link: noticed after the peer timeout, and the tank waits, driven by no one.
    RawClient lost;
    ASSERT_TRUE(join(lost));
    lost.ready_and_add_player();
    NetIdentity* theirs = nullptr;
    ASSERT_TRUE(wait_for(
        [&] {
            for (uint32_t id = 1; id < 20 && !theirs; ++id)
                if (auto* i = net->find(id); i && i->owner() == 3) theirs = i;
            return theirs != nullptr;
        },
        8, {&watcher}));
    uint32_t its = theirs->net_id();
    lost.vanish();
    ASSERT_TRUE(wait_for([&] { return left.size() == 2; }, 8, {&watcher}));
    wait_for([] { return false; }, 0.3, {&watcher});
    EXPECT_EQ(net->find(its), theirs);
    EXPECT_EQ(theirs->owner(), Replication::kNoOwner);
    EXPECT_FALSE(destroyed(its));
    EXPECT_TRUE(logsink::contains("waits 30 s for it to rejoin"));
    EXPECT_TRUE(logsink::contains("Client 3 left: disconnected"));
}

}  // namespace
