// The game's messages on a client: commands leave as the table says (the worked examples
// byte for byte), client calls are read exactly, and the wrong side says so. The server's
// messages are handed to the manager as the transport would hand them over.
#include <gtest/gtest.h>

#include "online/combat_fixture.h"

namespace {

class CombatClient : public CombatTest {
protected:
    void SetUp() override {
        CombatTest::SetUp();
        ASSERT_TRUE(net->start_client("127.0.0.1", 9));  // nothing listens; the messages stand in
        NetWriter w;
        net::write(w, net::WelcomeMsg{1});
        net->receive(0, w.bytes());
        ASSERT_TRUE(net->connected());
    }
    // Spawns a copy of `tmpl` as the server would, with its full state as written by a copy
    // made here.
    NetIdentity* spawn(const char* tmpl, uint32_t id, uint8_t flags) {
        Template t = Template::find(tmpl);
        SceneObject* model = instantiate(t, {0, 0, 0}, identity_rotation());
        std::vector<NetWriter> states;
        for (auto* c : model->get_component<NetIdentity>()->net_components()) {
            states.emplace_back();
            c->write_state(states.back(), true);
        }
        destroy(model);
        std::vector<std::span<const uint8_t>> views;
        for (auto& s : states) views.emplace_back(s.bytes());
        NetWriter w;
        net::write(w, net::SpawnMsg{id, tmpl, {0, 0, 0}, {0, 0, 0, 1}, flags, views});
        net->receive(0, w.bytes());
        return net->find(id);
    }
};

TEST_F(CombatClient, CommandsLeaveAsTheWorkedExamples) {
    ASSERT_TRUE(net->register_spawnable("TestPlayer"));
    NetIdentity* five = spawn("TestPlayer", 5, net::kFlagLocalPlayer | net::kFlagAuthority);
    NetIdentity* seven = spawn("TestPlayer", 7, net::kFlagLocalPlayer | net::kFlagAuthority);
    ASSERT_NE(five, nullptr);
    ASSERT_NE(seven, nullptr);
    sent.clear();
    five->find_component<playershootNet>()->CmdPlayerShot("Player 3", 10, "Player 5");
    seven->find_component<PlayerSpawner_Net>()->CmdSpawnThePlayer();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].hex,
              "1B 00 05 00 FB FA 6F 55 D6 05 08 00 50 6C 61 79 65 72 20 33 0A 08 00 50 6C 61 79 65 72 20 35");
    EXPECT_EQ(sent[1].hex, "06 00 05 00 FB 7C C5 16 73 07");

    // Every other command, against the message table.
    sent.clear();
    auto& p = *five;
    p.find_component<Player>()->CmdBroadCastNewPlayerSetup();
    p.find_component<PlayerSetup>()->CmdStartMatch();
    p.find_component<PlayerSetup>()->CmdSetUsername("Player 5", "Zoë");
    p.find_component<playershootNet>()->CmdSpawnBullet();
    p.find_component<playershootNet>()->CmdPlayerShot("", -1, "Player 5");
    p.find_component<playershoot_Net>()->CmdSpawnBullet();
    p.find_component<playershoot_Net>()->CmdShooRay();
    std::vector<std::string> hexes;
    for (auto& s : sent) hexes.push_back(s.hex);
    EXPECT_EQ(hexes, (std::vector<std::string>{
                         frame("Player.CmdBroadCastNewPlayerSetup", 5),
                         frame("PlayerSetup.CmdStartMatch", 5),
                         frame("PlayerSetup.CmdSetUsername", 5, {t("Player 5"), t("Zoë")}),
                         frame("playershootNet.CmdSpawnBullet", 5),
                         frame("playershootNet.CmdPlayerShot", 5, {t(""), i(-1), t("Player 5")}),
                         frame("playershoot_Net.CmdSpawnBullet", 5),
                         frame("playershoot_Net.CmdShooRay", 5),
                     }));
    // A negative damage takes five bytes; an empty text is 00 00.
    EXPECT_EQ(hexes[4], "17 00 05 00 FB FA 6F 55 D6 05 00 00 FB FF FF FF FF 08 00 50 6C 61 79 65 72 20 35");
}

TEST_F(CombatClient, ACopyThisClientDoesNotOwnSendsNoCommand) {
    ASSERT_TRUE(net->register_spawnable("TestPlayer"));
    NetIdentity* other = spawn("TestPlayer", 4, 0);
    sent.clear();
    other->find_component<playershootNet>()->CmdSpawnBullet();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(logsink::contains(
        "Command CmdSpawnBullet not sent: object 4 is neither this client's player object nor under its authority"));
    // The ray still runs where a client is active: no guard line.
    other->find_component<playershootNet>()->ShootRay();
    EXPECT_FALSE(logsink::contains("[Client] function"));
}

TEST_F(CombatClient, ClientCallsAreReadExactlyAndCommandsAreRefusedHere) {
    NetIdentity* gm = spawn("GameManager", 1, 0);
    ASSERT_NE(gm, nullptr);
    auto deliver = [&](const std::string& hex) {
        std::vector<uint8_t> b;
        net::from_hex(hex, b);
        net->receive(0, b);
    };
    deliver(frame("GameManagerNet.RpcSendTime", 1, {f(125.4f)}));
    EXPECT_EQ(gm->find_component<GameManagerNet>()->gameTime, 125.4f);
    // The time with a byte missing is dropped with one line; the clock keeps its value.
    int before = error_lines();
    deliver("09 00 02 00 FB 0D B2 45 EF 01 00 00 80");
    EXPECT_EQ(error_lines(), before + 1);
    EXPECT_TRUE(logsink::contains("Dropped RpcSendTime for object 1 from the server"));
    EXPECT_EQ(gm->find_component<GameManagerNet>()->gameTime, 125.4f);
    // For an object not here, an event is dropped with a line; the time, which comes
    // unordered with spawns and destroys and is replaced by the next, without one.
    logsink::clear();
    deliver(frame("Player.RpcTakeDamage", 9, {i(10), t("Player 2")}));
    EXPECT_TRUE(logsink::contains("Dropped RpcTakeDamage for object 9: no such object on this client"));
    logsink::clear();
    deliver(frame("GameManagerNet.RpcSendTime", 9, {f(3.0f)}));
    EXPECT_TRUE(logsink::lines().empty());

    // A command that reaches a client: its handler says so and runs nothing.
    ASSERT_TRUE(net->register_spawnable("TestPlayer"));
    NetIdentity* me = spawn("TestPlayer", 5, net::kFlagLocalPlayer | net::kFlagAuthority);
    ASSERT_NE(me, nullptr);
    logsink::clear();
    deliver(frame("playershootNet.CmdPlayerShot", 5, {t("Player 3"), i(10), t("Player 5")}));
    ASSERT_EQ(logsink::lines().size(), 1u);
    EXPECT_EQ(logsink::lines()[0].text, "Command CmdPlayerShot called on client.");

    // A client call's sender on a pure client.
    logsink::clear();
    sent.clear();
    me->find_component<Player>()->RpcTakeDamage(10, "Player 2");
    ASSERT_EQ(logsink::lines().size(), 1u);
    EXPECT_EQ(logsink::lines()[0].text, "RPC Function RpcTakeDamage called on client.");
    EXPECT_TRUE(sent.empty());
}

}  // namespace
