// The online follow camera on a real host (a server and its own client in this process).
#include "platform/net/net_identity.h"
#include "platform/net/replication.h"
#include "platform/net/wire.h"
#include "tank/JoystickNet.h"
#include "tank/Joystick_Net.h"
#include "tank/PlayerCameraNet.h"
#include "tank/tank_fixture.h"

namespace {

class OnlineCamera : public GameTest {
public:
    Replication* net = nullptr;
    void add_systems() override {
        GameTest::add_systems();
        net = &eng->add_system<Replication>();
    }
    void SetUp() override {
        GameTest::SetUp();
        eng->clear_scene();
        Template::from_json("CamTank", Json::parse(R"({"name": "CamTank", "tag": "Player",
            "components": [{"type": "NetIdentity"}]})"));
        ASSERT_TRUE(net->register_spawnable("CamTank"));
    }
    void TearDown() override {
        net->stop();
        GameTest::TearDown();
    }
};

}  // namespace

TEST_F(OnlineCamera, FollowsThisPeersOwnTankFoundAmongOthersAndSearchesWhileThereIsNone) {
    SceneObject& cam = object("PlayerCamera", {0, 20, -20});
    cam.add_component<PlayerCameraNet>().offset = {0, 10, -10};
    net->player_template = "CamTank";
    ASSERT_TRUE(net->start_host(0));
    // Another tank tagged "Player" that is not this peer's, first in the scene.
    Template t = Template::find("CamTank");
    SceneObject* other = instantiate(t, {-40, 0, 0}, identity_rotation());
    ASSERT_TRUE(net->spawn(other, t));
    ASSERT_FALSE(other->get_component<NetIdentity>()->is_local_player());

    // Before the local tank exists the camera keeps looking and stays where it is.
    Vec3 start = cam.position();
    eng->step_frame();
    SceneObject* mine = nullptr;
    for (int i = 0; i < 10 && !mine; ++i) {
        for (SceneObject* o : find_all_with_tag("Player"))
            if (o->get_component<NetIdentity>()->is_local_player()) mine = o;
        if (!mine) {
            EXPECT_EQ(cam.position(), start);
            eng->step_frame();
        }
    }
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(find_all_with_tag("Player").front(), other) << "the local tank comes second";
    mine->set_position({30, 0, 0});
    frames(40);
    Vec3 target = mine->position() + Vec3(0, 10, -10);
    EXPECT_LT(distance(cam.position(), target), 0.02f * distance(start, target)) << "follows the local tank";

    // Its tank gone, the camera stops and looks again every frame; the other tank is not taken.
    net->destroy(mine);
    frames(1);
    Vec3 stopped = cam.position();
    frames(20);
    EXPECT_EQ(cam.position(), stopped);

    // A new local tank (here: hosting again makes one): taken in the first late update after
    // it appears.
    net->stop();
    ASSERT_TRUE(net->start_host(0));
    SceneObject* again = nullptr;
    for (int i = 0; i < 10 && !again; ++i) {
        eng->step_frame();
        for (SceneObject* o : find_all_with_tag("Player"))
            if (o->get_component<NetIdentity>()->is_local_player()) again = o;
        if (!again) { EXPECT_EQ(cam.position(), stopped); }
    }
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, other);
    Vec3 goal = again->position() + Vec3(0, 10, -10);
    EXPECT_NEAR(distance(cam.position(), goal), 0.9f * distance(stopped, goal), 1e-3f) << "one step of the follow";
}

// The networked drive components and the online camera carry no replicated state: asked for
// it they write nothing and report no change, and reading leaves the bytes that follow alone.
TEST_F(OnlineCamera, TheNetworkedDriveAndCameraComponentsWriteAndReadNothing) {
    SceneObject& o = object("Networked", {0, 0, 0});
    o.add_component<NetIdentity>();
    std::vector<NetComponent*> parts{&o.add_component<JoystickNet>(), &o.add_component<Joystick_Net>(),
                                     &o.add_component<PlayerCameraNet>()};
    frames(1);
    const std::vector<uint8_t> follows{7, 8, 9};
    for (NetComponent* c : parts) {
        for (bool full : {true, false}) {
            NetWriter w;
            EXPECT_FALSE(c->write_state(w, full));
            EXPECT_EQ(w.size(), 0u);
            NetReader r(follows);
            c->read_state(r, full);
            EXPECT_EQ(r.position(), 0u);
            EXPECT_TRUE(r.ok());
        }
    }
}
