// The game's messages on a host with a real ENet client on 127.0.0.1: the host shortcut,
// client calls to both clients, the name and hit commands, state to the client, and the
// handlers' reading of every command frame.
#include <gtest/gtest.h>

#include <algorithm>

#include "../../tools/netsim/raw_client.h"
#include "online/combat_fixture.h"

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
        ASSERT_TRUE(client.wait(pump, [&] { return !client.of_type(uint16_t(net::MsgType::Scene)).empty(); }));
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
    ASSERT_TRUE(client.wait(pump, [&] { return !client.of_type(uint16_t(net::MsgType::State)).empty(); }));
    auto states = client.of_type(uint16_t(net::MsgType::State));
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
        {"a victim beyond reach", {shot, report("Player 2", 10, "Player 3")}, 0, {200, 0, 0}},
        {"a victim just within reach", {shot, report("Player 2", 10, "Player 3")}, 1, {60, 0, 0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.why);
        victim.set_position(c.victim_at);
        client.received.clear();
        for (auto& f : c.frames) send_from_client(f);
        // Longer than the cadence and the report window: the next case starts afresh.
        client.wait(
            pump, [] { return false; }, 130);
        EXPECT_EQ(client_calls_seen(), std::vector<std::string>(size_t(c.damage_calls), ten));
    }
    victim.set_position({0, 0, 0});

    // A flood of shots and reports in one go: no more than a short burst gets through.
    client.received.clear();
    for (int k = 0; k < 20; ++k) {
        send_from_client(shot);
        send_from_client(report("Player 2", 10, "Player 3"));
    }
    client.wait(
        pump, [] { return false; }, 20);
    EXPECT_EQ(client_calls_seen().size(), size_t(ShotCheck::kBurst));

    // A victim nobody registered: logged, no damage.
    client.wait(
        pump, [] { return false; }, 200);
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
