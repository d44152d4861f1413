// A host on its own: the host shortcut, client calls through the local queue, player objects,
// scene objects, start positions and the dirty bits.
#include <gtest/gtest.h>

#include "net/net_fixture.h"
#include "platform/engine/template.h"
#include "platform/net/net_start_position.h"

namespace {

class Host : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        make_templates();
        ASSERT_TRUE(net->register_spawnable("Crate"));
    }
    Probe* spawn_crate(Vec3 at = {0, 0, 0}) {
        Template t = Template::find("Crate");
        SceneObject* o = instantiate(t, at, identity_rotation());
        EXPECT_TRUE(net->spawn(o, t));
        return o->get_component<Probe>();
    }
};

TEST_F(Host, CommandsRunInTheSenderAndClientCallsComeBackAsMessages) {
    ASSERT_TRUE(net->start_host(0));
    record_messages();
    Probe* crate = spawn_crate();
    ASSERT_EQ(crate->net_id(), 1u);

    crate->CmdPoke(5);
    EXPECT_EQ(Probe::events.back(), "poke 5 on 1 at once");
    crate->RpcEcho(7, "hi");
    EXPECT_EQ(Probe::events.back(), "poke 5 on 1 at once");  // not run inside the sender
    ASSERT_EQ(sent.size(), 1u);                              // no command frame, one client call
    EXPECT_EQ(sent[0].connection, Replication::kLocalConnection);
    EXPECT_EQ(sent[0].hex, "0B 00 02 00 FB 02 4F 52 50 01 07 02 00 68 69");

    Probe::events.clear();
    frames(1);
    // The local client runs it when the frame takes in its messages, before the start steps.
    EXPECT_EQ(Probe::events, (std::vector<std::string>{"echo 7 hi on 1", "start 1"}));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].hex, sent[0].hex);
}

TEST_F(Host, PlayerObjectsKnowTheirRoleWhileBeingCreatedAndStartAsClientsFirst) {
    for (Vec3 p : {Vec3{5, 0, 0}, Vec3{-5, 0, 0}}) {
        auto& o = engine().create_object("Start");
        o.local_position = p;
        o.add_component<NetStartPosition>();
    }
    auto& manager = engine().create_object("Manager");
    manager.add_component<NetIdentity>();
    Probe& scene_probe = manager.add_component<Probe>();
    net->player_template = "ProbeTank";
    ASSERT_TRUE(net->start_host(0));

    // The scene's own networked object is numbered at once and started as a client.
    EXPECT_EQ(scene_probe.net_id(), 1u);
    EXPECT_TRUE(scene_probe.identity()->server_copy());
    EXPECT_TRUE(scene_probe.client_started);
    EXPECT_FALSE(scene_probe.is_local_player());

    frames(2);
    auto tanks = find_all_with_tag("Player");
    ASSERT_EQ(tanks.size(), 1u);
    Probe* p = tanks[0]->get_component<Probe>();
    EXPECT_TRUE(p->local_at_create);
    EXPECT_EQ(p->id_at_create, 2u);
    EXPECT_TRUE(p->is_local_player());
    EXPECT_TRUE(p->has_authority());
    EXPECT_TRUE(p->identity()->server_copy());
    EXPECT_TRUE(p->is_client());
    EXPECT_TRUE(p->client_start_before_start);
    EXPECT_EQ(tanks[0]->position(), (Vec3{5, 0, 0}));
    EXPECT_EQ(p->label, "tank");

    // Start positions go round.
    EXPECT_EQ(net->next_start_position().position, (Vec3{-5, 0, 0}));
    EXPECT_EQ(net->next_start_position().position, (Vec3{5, 0, 0}));
}

TEST_F(Host, SettingAVariableMarksItsBitOnlyOnChangeAndTheSendClearsIt) {
    ASSERT_TRUE(net->start_host(0));
    Probe* crate = spawn_crate();
    EXPECT_EQ(crate->dirty_bits(), 0u);
    crate->set_score(0);
    EXPECT_EQ(crate->dirty_bits(), 0u);  // equal value: nothing
    crate->set_score(3);
    EXPECT_EQ(crate->dirty_bits(), Probe::kBitScore);
    crate->set_label("box");
    EXPECT_EQ(crate->dirty_bits(), Probe::kBitScore | Probe::kBitLabel);
    frames(7);  // 0.1 s at 60 frames a second, and one to spare
    EXPECT_EQ(crate->dirty_bits(), 0u);
    EXPECT_EQ(crate->score, 3);
}

TEST_F(Host, SpawningNeedsARegisteredTemplateAndAnIdentity) {
    ASSERT_TRUE(net->start_host(0));
    Template::from_json("Loose", Json::parse(R"({"name": "Loose", "components": [{"type": "Probe"}]})"));
    Template loose = Template::find("Loose");
    SceneObject* o = instantiate(loose, {0, 0, 0}, identity_rotation());
    EXPECT_FALSE(net->spawn(o, loose));
    EXPECT_TRUE(logsink::contains("template \"Loose\" is not registered as spawnable"));
    net->register_spawnable("Loose");
    EXPECT_FALSE(net->spawn(o, loose));
    EXPECT_TRUE(logsink::contains("Spawn of Loose refused: it has no NetIdentity"));
    EXPECT_FALSE(net->register_spawnable("NoSuchTemplate"));
}

TEST_F(Host, DestroyingASpawnedObjectRemovesItAndItsNumber) {
    ASSERT_TRUE(net->start_host(0));
    Probe* crate = spawn_crate();
    Ref<SceneObject> obj = crate->object().ref();
    net->destroy(&crate->object());
    EXPECT_EQ(net->find(1), nullptr);
    frames(1);
    EXPECT_FALSE(obj);
}

TEST_F(Host, NothingIsSentWithoutAServerAndCommandsNeedAClient) {
    // Not started: the sender guards keep each side to its role.
    auto& o = engine().create_object("Alone");
    o.add_component<NetIdentity>();
    Probe& p = o.add_component<Probe>();
    record_messages();
    p.CmdPoke(1);
    p.RpcEcho(1, "x");
    EXPECT_TRUE(logsink::contains("Command function CmdPoke called on server."));
    EXPECT_TRUE(logsink::contains("RPC Function RpcEcho called on client."));
    EXPECT_TRUE(sent.empty());
}

}  // namespace
