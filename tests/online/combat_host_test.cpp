// The game's messages on a host with a real ENet client on 127.0.0.1: the host shortcut,
// client calls to both clients, the name and hit commands, state to the client, and the
// handlers' reading of every command frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "../../tools/netsim/raw_client.h"
#include "offline/ManualReload.h"
#include "online/combat_fixture.h"
#include "platform/net/peer_log.h"
#include "platform/physics/physics.h"

namespace {

class CombatHost : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        ASSERT_TRUE(net->start_host(0));
        Template gm = Template::find("GameManager");
        SceneObject* o = instantiate(gm, {0, 0, 0}, identity_rotation());
        ASSERT_TRUE(net->spawn(o, gm));  // object 1
        manager = o->get_component<GameManagerNet>();
        frames(1);  // the host's player: object 2
        host_player = net->find(2);
        ASSERT_NE(host_player, nullptr);
        pump = [this] { frames(1); };
        ASSERT_TRUE(client.connect(net->port(), pump));
        client.hello();
        ASSERT_TRUE(client.wait(pump, [&] { return !client.of_type(net::SceneMsg::type).empty(); }));
        client.ready_and_add_player();
        ASSERT_TRUE(client.wait(pump, [&] { return net->find(3) != nullptr; }));
        remote_player = net->find(3);
        // The registry names players after their identity numbers.
        for (NetIdentity* id : {host_player, remote_player}) {
            id->object().name = "Player " + std::to_string(id->net_id());
            GameManagerNet::players[id->object().name] = id->find_component<Player>()->ref<Player>();
        }
        client.wait(
            pump, [] { return false; }, 5);
        client.received.clear();
        sent.clear();
        logsink::clear();  // the players' own start-up lines
    }
    void TearDown() override {
        client.close();
        CombatTest::TearDown();
    }
    std::vector<std::string> client_calls_seen() {
        std::vector<std::string> out;
        for (auto& m : client.of_type(net::kClientCallMessage)) out.push_back(net::to_hex(m));
        return out;
    }
    void send_from_client(const std::string& hex) {
        std::vector<uint8_t> b;
        ASSERT_TRUE(net::from_hex(hex, b));
        client.send(b);
    }

    RawClient client;
    std::function<void()> pump;
    GameManagerNet* manager = nullptr;
    NetIdentity* host_player = nullptr;
    NetIdentity* remote_player = nullptr;
};

TEST_F(CombatHost, ClientCallsLeaveTheHostAsTheTableSaysAndReachBothClients) {
    Player* victim = remote_player->find_component<Player>();
    victim->RpcTakeDamage(10, "Player 2");
    manager->RpcSendTime(43.0f);
    manager->RpcSendTime(42.5f);
    std::string damage = "11 00 02 00 FB 4D AD 2A 60 03 0A 08 00 50 6C 61 79 65 72 20 32";
    EXPECT_EQ(frame("Player.RpcTakeDamage", 3, {i(10), t("Player 2")}), damage);
    std::string earlier = frame("GameManagerNet.RpcSendTime", 1, {f(43.0f)});
    std::string time = frame("GameManagerNet.RpcSendTime", 1, {f(42.5f)});
    // Sent to the host's own client (connection 0) and the remote one (1), nothing run yet;
    // the clock, a state, reaches the host's own client at once, each time.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].connection, 0u);
    EXPECT_EQ(sent[0].hex, damage);
    EXPECT_EQ(sent[1].connection, 1u);
    EXPECT_EQ(sent[1].hex, damage);
    EXPECT_EQ(sent[2].connection, 0u);
    EXPECT_EQ(sent[2].hex, earlier);
    EXPECT_EQ(sent[3].connection, 0u);
    EXPECT_EQ(sent[3].hex, time);
    EXPECT_EQ(manager->gameTime, 0.0f);
    // The remote client gets the newest time of the tick only, with the tick's transforms.
    ASSERT_TRUE(client.wait(pump, [&] { return client_calls_seen().size() == 2; }));
    EXPECT_EQ(client_calls_seen(), (std::vector<std::string>{damage, time}));
    std::vector<std::string> clock_to_remote;
    for (auto& m : sent)
        if (m.connection == 1 && m.hex.starts_with(time.substr(0, 26)))  // its length, kind and hash
            clock_to_remote.push_back(m.hex);
    EXPECT_EQ(clock_to_remote, std::vector<std::string>{time});
    EXPECT_EQ(manager->gameTime, 42.5f);  // the host's own client ran both from its queue
}

TEST_F(CombatHost, AClientCallWithATextTooLongIsNotSent) {
    int before = error_lines();
    remote_player->find_component<Player>()->RpcTakeDamage(10, std::string(32768, 'x'));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(error_lines(), before + 1);
    EXPECT_TRUE(logsink::contains("Client call RpcTakeDamage not sent: text of 32768 bytes is too long"));
    remote_player->find_component<Player>()->RpcTakeDamage(10, std::string(32767, 'x'));
    EXPECT_EQ(sent.size(), 2u);  // the longest allowed text goes, to both clients
}

TEST_F(CombatHost, TheHostsOwnCommandsRunAtOnceAndSendOnlyTheirClientCalls) {
    host_player->find_component<Player>()->CmdBroadCastNewPlayerSetup();
    host_player->find_component<PlayerSetup>()->CmdStartMatch();
    std::vector<std::string> hexes;
    for (auto& s : sent) hexes.push_back(s.hex);
    std::string setup = frame("Player.RpcSetupPlayerOnAllClients", 2);
    std::string start = frame("PlayerSetup.RpcStartMatch", 2);
    EXPECT_EQ(hexes, (std::vector<std::string>{setup, setup, start, start}));  // no command frame among them
    ASSERT_TRUE(client.wait(pump, [&] { return client_calls_seen().size() == 2; }));
    EXPECT_EQ(client_calls_seen(), (std::vector<std::string>{setup, start}));
}

TEST_F(CombatHost, AStartFromAClientIsIgnoredAndItsSetupIsBroadcast) {
    send_from_client(frame("PlayerSetup.CmdStartMatch", 3));
    send_from_client(frame("Player.CmdBroadCastNewPlayerSetup", 3));
    std::string setup = frame("Player.RpcSetupPlayerOnAllClients", 3);
    ASSERT_TRUE(client.wait(pump, [&] { return !client_calls_seen().empty(); }));
    client.wait(
        pump, [] { return false; }, 10);
    EXPECT_EQ(client_calls_seen(), (std::vector<std::string>{setup}));
}

TEST_F(CombatHost, AClientNamesOnlyItselfAndTheNameReachesItAsState) {
    send_from_client(frame("PlayerSetup.CmdSetUsername", 3, {t("Player 2"), t("Mallory")}));  // not its own ID
    send_from_client(frame("PlayerSetup.CmdSetUsername", 3, {t("Player 3"), t("Zed")}));
    ASSERT_TRUE(client.wait(pump, [] { return logsink::contains("has joined!"); }));
    client.wait(
        pump, [] { return false; }, 5);
    EXPECT_EQ(logsink::count("has joined!"), 1);
    EXPECT_TRUE(logsink::contains("Zed has joined!"));
    EXPECT_EQ(remote_player->find_component<Player>()->username, "Zed");
    EXPECT_EQ(host_player->find_component<Player>()->username, "New Player");
    // Player is the first networked component of the player object; its delta carries bit 4.
    ASSERT_TRUE(client.wait(pump, [&] { return !client.of_type(net::StateMsg::type).empty(); }));
    auto states = client.of_type(net::StateMsg::type);
    EXPECT_EQ(net::to_hex(std::span(states[0]).subspan(4)), "03 01 00 06 04 03 00 5A 65 64");

    // On the host the command runs at once, without a message.
    sent.clear();
    host_player->find_component<PlayerSetup>()->CmdSetUsername("Player 2", "Host");
    EXPECT_EQ(host_player->find_component<Player>()->username, "Host");
    EXPECT_TRUE(sent.empty());
}

// The server believes a hit report only as far as its own copy of the shooter allows: the
// sender must be the shooter, the damage is the server's weapon's, the victim must be within
// reach, and every report must answer a shot the server saw at the shooter's cadence.
TEST_F(CombatHost, AHitReportIsBelievedOnlyAsFarAsTheServersShooterAllows) {
    remote_player->find_component<playershootNet>()->fulltime = 0.5f;  // 30 frames
    const std::string shot = frame("playershootNet.CmdSpawnBullet", 3);
    auto report = [](const char* victim, int damage, const char* shooter) {
        return frame("playershootNet.CmdPlayerShot", 3, {t(victim), i(damage), t(shooter)});
    };
    const std::string ten = frame("Player.RpcTakeDamage", 2, {i(10), t("Player 3")});
    SceneObject& victim = host_player->object();
    struct Case {
        const char* why;
        std::vector<std::string> frames;
        int damage_calls;
        Vec3 victim_at{0, 0, 0};
    };
    const std::vector<Case> cases = {
        {"a report with no shot", {report("Player 2", 10, "Player 3")}, 0},
        {"an honest hit", {shot, report("Player 2", 10, "Player 3")}, 1},
        {"another shooter's ID", {shot, report("Player 2", 10, "Player 2")}, 0},
        {"a huge damage takes the weapon's", {shot, report("Player 2", 1000000, "Player 3")}, 1},
        {"a negative damage takes the weapon's", {shot, report("Player 2", -50, "Player 3")}, 1},
        {"one shot, many reports",
         {shot, report("Player 2", 10, "Player 3"), report("Player 2", 10, "Player 3"),
          report("Player 2", 10, "Player 3")},
         1},
        {"a victim beyond reach", {shot, report("Player 2", 10, "Player 3")}, 0, {0, 0, 200}},
        {"a victim just within reach", {shot, report("Player 2", 10, "Player 3")}, 1, {0, 0, 60}},
    };
    // The shooter (no muzzle here) aims the way it faces; the victim stands along it.
    SceneObject& shooter = remote_player->object();
    auto along_aim = [&](Vec3 v) { return shooter.position() + shooter.rotation() * v; };
    for (auto& c : cases) {
        SCOPED_TRACE(c.why);
        victim.set_position(along_aim(c.victim_at));
        client.received.clear();
        for (auto& f : c.frames) send_from_client(f);
        // Longer than the cadence and the report window: the next case starts afresh.
        client.wait(
            pump, [] { return false; }, 130);
        EXPECT_EQ(client_calls_seen(), std::vector<std::string>(size_t(c.damage_calls), ten));
    }
    victim.set_position(along_aim({0, 0, 5}));

    // A flood of shots and reports in one go: no more than a short burst gets through.
    client.received.clear();
    for (int k = 0; k < 20; ++k) {
        send_from_client(shot);
        send_from_client(report("Player 2", 10, "Player 3"));
    }
    client.wait(
        pump, [] { return false; }, 20);
    EXPECT_EQ(client_calls_seen().size(), size_t(ShotCheck::kBurst));

    // A victim nobody registered: logged, no damage. After a second, the log's rate limit
    // lets the line through again.
    client.wait(
        pump, [] { return false; }, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    client.received.clear();
    send_from_client(shot);
    send_from_client(report("Player 9", 10, "Player 3"));
    ASSERT_TRUE(client.wait(pump, [] { return logsink::contains("Player 9 has been shot."); }));
    client.wait(
        pump, [] { return false; }, 10);
    EXPECT_TRUE(client_calls_seen().empty());
}

// Every command as a client sends it, then cut by one byte and with one byte more: the
// handlers read exactly their arguments and drop the rest with one error line.
TEST_F(CombatHost, EveryCommandHandlerReadsExactlyItsArguments) {
    for (auto& m : combat::messages()) {
        if (m.kind != net::kCommandMessage) continue;
        SCOPED_TRACE(m.full_name());
        std::vector<combat::ArgValue> args;
        for (auto& a : m.args) args.push_back({a.type, 5, 5, "Player 4"});  // matches no one
        NetWriter w;
        ASSERT_TRUE(combat::encode(m, 3, args, w));
        std::vector<uint8_t> good = w.bytes();
        std::vector<uint8_t> longer = good;
        longer.push_back(0);
        longer[0]++;
        int before = error_lines();
        client.send(good);
        client.wait(
            pump, [] { return false; }, 5);
        EXPECT_EQ(error_lines(), before);
        client.send(longer);
        ASSERT_TRUE(client.wait(
            pump, [&] { return error_lines() == before + 1; }, 100));
        EXPECT_NE(logsink::lines().back().text.find("Dropped " + std::string(m.name) + " for object 3 from client 1"),
                  std::string::npos)
            << logsink::lines().back().text;
        if (!m.args.empty()) {
            std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
            shorter[0]--;
            client.send(shorter);
            ASSERT_TRUE(client.wait(
                pump, [&] { return error_lines() == before + 2; }, 100));
        }
    }
    // Only the whole set-up command ran its body: one broadcast.
    client.wait(
        pump, [] { return false; }, 10);
    EXPECT_EQ(client_calls_seen(), (std::vector<std::string>{frame("Player.RpcSetupPlayerOnAllClients", 3)}));
}

}  // namespace

namespace {

// The server's own gunnery checks, as a table of shots: each case places the victim (and a
// wall), sends shots with their hit reports from the real client at the given frames, and
// counts the damage calls that come of them. The shooter aims the way its tank faces.
class Gunnery : public CombatHost {
protected:
    void SetUp() override {
        CombatHost::SetUp();
        world = &engine().add_system<PhysicsWorld>();
        gun = remote_player->find_component<playershootNet>();
        gun->fulltime = 0.1f;  // 6 frames
        gun->totalBullets = 3;
        gun->timeToReload = 3;
    }
    SceneObject& wall(Vec3 at) {
        SceneObject& o = engine().create_object("Wall");
        o.local_position = at;
        o.local_rotation = remote_player->object().rotation();  // across the line of fire
        o.add_component<BoxCollider>().size = {6, 4, 1};
        return o;
    }
    Vec3 along_aim(Vec3 v) const {
        const SceneObject& s = remote_player->object();
        return s.position() + s.rotation() * v;
    }
    PhysicsWorld* world = nullptr;
    playershootNet* gun = nullptr;
};

TEST_F(Gunnery, AShotCountsOnlyWithAShellAimedAtAVictimInSight) {
    const std::string shot = frame("playershootNet.CmdSpawnBullet", 3);
    const std::string report = frame("playershootNet.CmdPlayerShot", 3, {t("Player 2"), i(10), t("Player 3")});
    struct Case {
        const char* why;
        Vec3 victim;              // in the shooter's frame: +z is where it aims
        std::vector<int> frames;  // frames between one shot (with its report) and the next
        int hits;
        bool walled = false;  // a wall halfway
        const char* line = nullptr;
    };
    const std::vector<Case> cases = {
        {"an honest hit ahead", {0, 0, 20}, {0}, 1},
        {"a magazine's worth at the cadence", {0, 0, 20}, {0, 8, 8}, 3},
        {"a fourth shot with no shell left", {0, 0, 20}, {0, 8, 8, 8}, 3, false, "its magazine was empty"},
        {"a hit from behind the turret", {0, 0, -44}, {0}, 0, false, "the victim is not where its turret aims"},
        {"a hit far off the aim", {20, 0, 15}, {0}, 0, false, "the victim is not where its turret aims"},
        {"a victim close beside the turret", {2.5f, 0, 1}, {0}, 1},
        {"a hit slightly off the aim", {4, 0, 20}, {0}, 1},
        {"a hit through a wall", {0, 0, 20}, {0}, 0, true, "a wall stands between it and the victim"},
    };
    SceneObject& victim = host_player->object();
    for (auto& c : cases) {
        SCOPED_TRACE(c.why);
        victim.set_position(along_aim(c.victim));
        SceneObject* w = c.walled ? &wall(along_aim({0, 0, c.victim.z / 2})) : nullptr;
        frames(2);  // the wall joins the physics world
        client.received.clear();
        logsink::clear();
        gun->on_start();  // a shooter just started: a full magazine
        for (int gap : c.frames) {
            if (gap > 0) client.wait(
                pump, [] { return false; }, gap);
            send_from_client(shot);
            send_from_client(report);
        }
        client.wait(
            pump, [] { return false; }, 20);
        std::printf("%-36s %zu of %zu shots hit (%d expected)\n", c.why, client_calls_seen().size(), c.frames.size(),
                    c.hits);
        EXPECT_EQ(client_calls_seen().size(), size_t(c.hits));
        if (c.line) {
            EXPECT_TRUE(logsink::contains(c.line)) << c.line;
        }
        if (w) engine().destroy(w);
        // More than a second, so that the refusal lines of the next case are not held back.
        client.wait(
            pump, [] { return false; }, 70);
    }
}

// The server's magazine refills by the client's own rules: an honest client that empties it
// and waits out the automatic reload is never refused; a manual reload can refill it at most
// once every two seconds.
TEST(ShotCheckMagazine, RefillsByTheClientsRulesAndNoSooner) {
    ShotCheck::Rules rules{0.1f, 3, 3.0f, ManualReload<playershootNet>::kSeconds};
    struct Case {
        const char* why;
        std::vector<double> shots;  // times, seconds after the start
        std::vector<bool> taken;
    };
    const Case cases[] = {
        {"a magazine, then the automatic reload", {0, 0.1, 0.2, 3.2, 3.3}, {true, true, true, true, true}},
        {"a fourth shot before any reload", {5, 5.1, 5.2, 5.3}, {true, true, true, true}},  // a manual reload since
        {"a manual reload is one each two seconds",
         {0, 0.1, 0.2, 0.3, 1.8, 1.9, 2.0, 2.1},
         {true, true, true, false, true, true, true, false}},
        {"shots too close together", {0, 0.001, 0.002, 0.003, 0.004}, {true, true, true, false, false}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.why);
        ShotCheck s;
        s.start(0);
        std::vector<bool> got;
        for (double t : c.shots) got.push_back(s.shot(t, rules) == ShotCheck::Shot::Taken);
        EXPECT_EQ(got, c.taken);
    }
}

}  // namespace

namespace {

// What a peer sends goes into the host's log escaped and cut short, and a peer that repeats
// itself costs a few lines a second.
TEST_F(CombatHost, NothingAPeerSendsForgesOrFloodsTheLog) {
    // A victim name with a line of its own in it.
    send_from_client(frame("playershootNet.CmdSpawnBullet", 3));
    send_from_client(frame("playershootNet.CmdPlayerShot", 3,
                           {t("Player 9\n[error] Forged line\x1B[2J" + std::string(500, 'x')), i(10), t("Player 3")}));
    ASSERT_TRUE(client.wait(pump, [] { return logsink::contains("has been shot."); }));
    int broken = 0;
    for (auto& l : logsink::lines()) broken += l.text.find('\n') != std::string::npos;
    std::printf("log lines with a line break in them: %d\n", broken);
    for (auto& l : logsink::lines()) {
        EXPECT_EQ(l.text.find('\n'), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find('\x1B'), std::string::npos) << l.text;
        EXPECT_FALSE(l.text.starts_with("[error] Forged")) << l.text;
        EXPECT_LT(l.text.size(), 200u) << "cut short";
    }
    EXPECT_TRUE(logsink::contains("Player 9\\x0A[error] Forged line\\x1B[2Jxxx"));

    // A rename flood: every rename counts, a few lines a second tell of them.
    logsink::clear();
    auto start = std::chrono::steady_clock::now();
    const int kRenames = 200;
    NetWriter flood;
    for (int k = 0; k < kRenames; ++k) {
        std::vector<uint8_t> b;
        ASSERT_TRUE(net::from_hex(frame("PlayerSetup.CmdSetUsername", 3, {t("Player 3"), t(fmt::format("Zed{}", k))}), b));
        flood.write_bytes(b);
    }
    client.send(flood);
    ASSERT_TRUE(client.wait(pump, [&] {
        return remote_player->find_component<Player>()->username == fmt::format("Zed{}", kRenames - 1);
    }));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int lines = logsink::count("has joined!");
    std::printf("%d renames in %.2f s: %d lines\n", kRenames, seconds, lines);
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, int(PeerLog::kBurst) * (int(seconds) + 1)) << "the per-peer rate limit";

    // A flood of shots, most of them refused: a few lines a second tell of the refusals.
    logsink::clear();
    start = std::chrono::steady_clock::now();
    NetWriter shots;
    for (int k = 0; k < 200; ++k) {
        std::vector<uint8_t> b;
        ASSERT_TRUE(net::from_hex(frame("playershootNet.CmdSpawnBullet", 3), b));
        shots.write_bytes(b);
    }
    client.send(shots);
    client.wait(
        pump, [] { return false; }, 30);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int refusals = logsink::count("refused");
    std::printf("200 shots at once in %.2f s: %d refusal lines\n", seconds, refusals);
    EXPECT_GE(refusals, 1);
    const int kReasons = 2;  // too fast, no shell left
    EXPECT_LE(refusals, kReasons * int(PeerLog::kBurst) * (int(seconds) + 1)) << "the per-peer rate limit";
}

}  // namespace

namespace {

// Names as every peer shows them: no format characters or markup, and never the same name
// for two players of the match (the later one gets a number).
TEST_F(CombatHost, TwoPlayersNeverShowTheSameName) {
    Player* host = host_player->find_component<Player>();
    Player* remote = remote_player->find_component<Player>();
    host_player->find_component<PlayerSetup>()->CmdSetUsername("Player 2", "Zed");
    struct Case {
        const char* why;
        std::string asked, shown;
    } cases[] = {
        {"the host's name taken", "Zed", "Zed (2)"},
        {"the same but for case", "ZED", "ZED (2)"},
        {"the same behind a zero-width joiner and a bidi override", "Z\xE2\x80\x8D" "e\xE2\x80\xAE" "d", "Zed (2)"},
        {"the same in markup", "<b>Zed</b>", "Zed (2)"},
        {"a long name keeps its number within the length", std::string(30, 'q'), std::string(24, 'q')},
        {"a name of its own", "Amy", "Amy"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.why);
        send_from_client(frame("PlayerSetup.CmdSetUsername", 3, {t("Player 3"), t(c.asked)}));
        ASSERT_TRUE(client.wait(pump, [&] { return remote->username == c.shown; })) << remote->username;
        std::printf("asked \"%s\": shown \"%s\" beside \"%s\"\n", net::shown(c.asked).c_str(), remote->username.c_str(),
                    host->username.c_str());
    }
    // A long name that another player shows already: cut to make room for the number.
    host_player->find_component<PlayerSetup>()->CmdSetUsername("Player 2", std::string(24, 'q'));
    send_from_client(frame("PlayerSetup.CmdSetUsername", 3, {t("Player 3"), t(std::string(30, 'q'))}));
    ASSERT_TRUE(client.wait(pump, [&] { return remote->username == std::string(20, 'q') + " (2)"; }))
        << remote->username;
    EXPECT_EQ(host->username, std::string(24, 'q'));
}

}  // namespace
