/*
 * Steps the engine frame by frame and compares positions, velocities and recorded contacts with
 * values worked out by hand. Scenes are built from fixture helpers such as box, shell and tank,
 * and a ContactLog on an object collects the names of what it touched. The parameterised suites
 * repeat one scenario at several frame rates, because the world advances in fixed substeps that
 * need not line up with frames. Where a test picks its own frame length, start() comes before the
 * bodies are made.
 */
#include <cmath>

#include "physics_fixture.h"

namespace {

// ---------------------------------------------------------------- fast shells
struct ShotCase {
    bool at_tank;  // a character-controlled tank instead of the wall
    float angle;   // degrees between the shot and the wall's normal
    float fps;
};

class Shot : public PhysicsTest, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(Shot, ShellAt100StopsAtTheTargetWithOneContact) {
    const ShotCase& c = GetParam();
    start(1.0f / c.fps);
    float a = glm::radians(c.angle);
    // Angle 0 fires straight along +Z, and larger angles turn the shot towards +X.
    Vec3 dir(std::sin(a), 0, std::cos(a));
    SceneObject* target;
    Vec3 across;  // the shell's centre stays short of `limit` along this axis
    float limit;
    if (c.at_tank) {
        // The capsule's centre sits one unit above the tank's origin, so the origin is lowered by
        // one to put that centre on the line of fire, 50.5 units out.
        target = &tank("Tank", dir * 50.5f - Vec3(0, 1, 0)).object();  // capsule centre on the line
        across = dir;
        limit = 50.5f;
    } else {
        // The wall is far thinner than one step of the shell: at 100 units per second a 1/60 s
        // substep covers about 1.67 units against a thickness of 0.2. Testing only end positions
        // would miss it. At 60 degrees the shell arrives about 86.6 units off centre, within the
        // half width of 200.
        target = &box("Wall", {0, 0, 50.1f}, {400, 20, 0.2f});  // face at z = 50
        across = {0, 0, 1};
        limit = 50.0f;
    }
    auto& target_log = target->add_component<ContactLog>();
    PhysicsBody& rb = shell("Shell", {0, 0, 0}, dir * 100.0f);
    auto& shell_log = rb.object().add_component<ContactLog>();

    // One and a half seconds is enough for the longest path: at 60 degrees the face is 50 / cos 60
    // = 100 units away, one second of flight.
    int n = int(1.5f * c.fps);
    for (int i = 0; i < n; ++i) {
        frames(1);
        ASSERT_LT(glm::dot(rb.object().position(), across), limit) << "passed through at frame " << i;
    }
    // Comparing whole vectors checks the partner's name and also that the contact was reported
    // once, not again while the shell stays against the target.
    EXPECT_EQ(shell_log.hits, std::vector<std::string>{target->name});
    EXPECT_EQ(target_log.hits, std::vector<std::string>{"Shell"});
    // Staying short of the limit would also hold for a shell that never moved; this requires it to
    // end within one unit of the target.
    EXPECT_GT(glm::dot(rb.object().position(), across), limit - 1.0f) << "never got there";
}

std::vector<ShotCase> shot_cases() {
    std::vector<ShotCase> v;
    for (float fps : {30.0f, 60.0f, 144.0f}) {
        for (float angle : {0.0f, 30.0f, 60.0f}) v.push_back({false, angle, fps});
        for (float angle : {0.0f, 45.0f}) v.push_back({true, angle, fps});
    }
    return v;
}

// Test names may hold only letters, digits and underscores, so the values are cast to whole
// numbers, as in Wall_30deg_60fps.
INSTANTIATE_TEST_SUITE_P(Cases, Shot, ::testing::ValuesIn(shot_cases()), [](const auto& i) {
    return std::string(i.param.at_tank ? "Tank" : "Wall") + "_" + std::to_string(int(i.param.angle)) + "deg_" +
           std::to_string(int(i.param.fps)) + "fps";
});

TEST_F(PhysicsTest, DisabledWallLetsShellsThroughWithoutContacts) {
    SceneObject& wall = box("Wall", {0, 0, 20.1f}, {40, 20, 0.2f});
    auto& log = wall.add_component<ContactLog>();
    // Only the collider is switched off; the object and its ContactLog stay active, so an empty
    // log means that no contact took place.
    wall.get_component<Collider>()->set_enabled(false);
    PhysicsBody& first = shell("First", {0, 0, 0}, {0, 0, 100});
    frames(30);
    EXPECT_GT(first.object().position().z, 40);
    EXPECT_TRUE(log.hits.empty());

    wall.get_component<Collider>()->set_enabled(true);
    PhysicsBody& second = shell("Second", {0, 0, 0}, {0, 0, 100});
    frames(30);
    EXPECT_LT(second.object().position().z, 20);
    EXPECT_EQ(log.hits, std::vector<std::string>{"Second"});
}

TEST_F(PhysicsTest, LayersThatDoNotCollidePassThrough) {
    // The rule concerns a pair of layers and holds in both orders: it is set as Shells and Glass
    // here and read back reversed at the end.
    physics::set_layers_collide("Shells", "Glass", false);
    SceneObject& glass = box("Glass", {0, 0, 10.1f}, {40, 20, 0.2f});
    glass.set_layer("Glass");
    PhysicsBody& through = shell("Through", {0, 0, 0}, {0, 0, 100});
    through.object().set_layer("Shells");
    // This shell keeps its default layer and meets the same pane, showing that the pane is still
    // solid to others.
    PhysicsBody& stopped = shell("Stopped", {5, 0, 0}, {0, 0, 100});
    frames(20);
    EXPECT_GT(through.object().position().z, 25);
    EXPECT_LT(stopped.object().position().z, 10);
    EXPECT_TRUE(physics::layers_collide(layers::index("Shells"), layers::index("Default")));
    EXPECT_FALSE(physics::layers_collide(layers::index("Glass"), layers::index("Shells")));
}

// ---------------------------------------------------------------- contacts
TEST_F(PhysicsTest, RestingBodyReportsItsContactOnceOnBothObjects) {
    auto& ground_log = ground().add_component<ContactLog>();
    SceneObject& crate = box("Crate", {0, 3, 0}, {1, 1, 1});
    crate.add_component<PhysicsBody>().mass = 5;
    auto& crate_log = crate.add_component<ContactLog>();
    frames(240);  // falls, lands, rests
    // The crate is one unit high, so at rest its centre is half a unit above the ground. It lies
    // there for much of the 240 frames, and a contact reported per step would fill the logs.
    EXPECT_NEAR(crate.position().y, 0.5f, 0.05f);
    EXPECT_EQ(crate_log.hits, std::vector<std::string>{"Ground"});
    EXPECT_EQ(ground_log.hits, std::vector<std::string>{"Crate"});
}

TEST_F(PhysicsTest, ContactHooksRunDuringThePhysicsStepBeforeUpdates) {
    // Both hooks write to one shared log, so the order of its entries is the order in which the
    // engine called them.
    struct Order : Component {
        std::vector<std::string>* log = nullptr;
        void on_collision(SceneObject& o) override { log->push_back("hit " + o.name); }
        void on_update() override { log->push_back("update"); }
    };
    std::vector<std::string> log;
    box("Wall", {0, 0, 1.2f}, {10, 10, 0.2f});
    PhysicsBody& rb = shell("Shell", {0, 0, 0}, {0, 0, 60});
    rb.object().add_component<Order>().log = &log;
    frames(3);
    auto hit = std::find(log.begin(), log.end(), "hit Wall");
    ASSERT_NE(hit, log.end());
    EXPECT_EQ(std::count(log.begin(), log.end(), "hit Wall"), 1);
    // The frame that reports the hit runs its update after it.
    ASSERT_NE(hit + 1, log.end());
    EXPECT_EQ(*(hit + 1), "update");
}

// ---------------------------------------------------------------- forces, drag, time
class Pusher : public Component {
public:
    Vec3 force{0, 0, 0};
    int frames_left = 0;
    void on_update() override {
        // The counter is lowered in each update and passes below zero, after which no force is
        // added. A force lasts for one frame, so a steady push has to be renewed each time.
        if (frames_left-- > 0) get_component<PhysicsBody>()->add_force(force);
    }
};

class FrameRate : public PhysicsTest, public ::testing::WithParamInterface<float> {};

TEST_P(FrameRate, ForcesAndDragDoNotDependOnTheFrameRate) {
    float fps = GetParam();
    start(1.0f / fps);
    SceneObject& pushed = object("Pushed", {0, 0, 0});
    auto& rb = pushed.add_component<PhysicsBody>();
    rb.mass = 2;
    rb.use_gravity = false;
    pushed.add_component<SphereCollider>();
    auto& p = pushed.add_component<Pusher>();
    p.force = {4, 0, 0};
    p.frames_left = int(std::lround(fps));  // one second of pushing

    PhysicsBody& slowed = shell("Slowed", {0, 0, 10}, {10, 0, 0});
    slowed.drag = 1;

    frames(int(std::lround(fps)) + 1);  // the last force acts in the frame after it was added
    // Force over mass times time: 4 / 2 * 1 s gives 2 units per second, whatever the frame rate.
    EXPECT_NEAR(rb.velocity().x, 4.0f / 2.0f * 1.0f, 1e-3f);
    // Constant acceleration of 2 for one second covers half of 2 * 1 * 1, that is 1 unit; the
    // margin absorbs the error of stepping in discrete substeps.
    EXPECT_NEAR(pushed.position().x, 1.0f, 0.06f);
    // Drag of 1 decays the speed exponentially over all the frames run, including the extra one:
    // at 60 fps that is 10 * exp(-61/60), about 3.62.
    EXPECT_NEAR(slowed.velocity().x, 10 * std::exp(-1.0f * (std::lround(fps) + 1) / fps), 0.15f);
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameRate, ::testing::Values(30.0f, 60.0f, 144.0f, 240.0f),
                         [](const auto& i) { return std::to_string(int(i.param)) + "fps"; });

TEST_F(PhysicsTest, NothingMovesAtTimeScaleZero) {
    ground();
    PhysicsBody& flying = shell("Flying", {0, 5, 0}, {0, 0, 30});
    SceneObject& falling = box("Falling", {5, 5, 0}, {1, 1, 1});
    falling.add_component<PhysicsBody>();
    auto& pushed = falling.add_component<Pusher>();
    pushed.force = {100, 0, 0};
    // More than the test runs, so the push is still active while time is stopped.
    pushed.frames_left = 1000;
    frames(2);
    Vec3 a = flying.object().position(), b = falling.position();
    uint64_t steps = world->substeps_run();

    eng->set_time_scale(0);
    frames(30);
    // Compared exactly, without a margin, because no substep may run at all at scale zero.
    EXPECT_EQ(flying.object().position(), a);
    EXPECT_EQ(falling.position(), b);
    EXPECT_EQ(world->substeps_run(), steps);

    eng->set_time_scale(1);
    frames(2);
    EXPECT_GT(flying.object().position().z, a.z);
    EXPECT_LT(falling.position().y, b.y);
}

TEST_F(PhysicsTest, SubstepsAreFixedAndCappedPerFrame) {
    // 144 fps: most frames run no substep, and a second still runs 60 of them.
    start(1.0f / 144.0f);
    frames(144);
    EXPECT_NEAR(double(world->substeps_run()), 60.0, 1.0);

    // A quarter-second frame runs the cap and drops the rest, every time.
    start(0.25f);
    frames(1);
    EXPECT_EQ(world->substeps_run(), uint64_t(world->max_substeps));
    frames(1);
    // A quarter second is worth 15 substeps at 60 per second. Exactly twice the cap after two
    // frames shows that the surplus of the first was not carried over.
    EXPECT_EQ(world->substeps_run(), uint64_t(2 * world->max_substeps));
}

TEST_F(PhysicsTest, BodyFollowsAnObjectMovedByHandAndKinematicBodiesDoNotFall) {
    PhysicsBody& rb = shell("Shell", {0, 0, 0}, {0, 0, 6});
    frames(10);
    // This also puts z back to 0, so the second ten frames at 6 units per second must again cover
    // 6 * 10 / 60 = 1 unit.
    rb.object().set_position({20, 0, 0});
    frames(10);
    EXPECT_NEAR(rb.object().position().x, 20, 1e-4f);
    EXPECT_NEAR(rb.object().position().z, 1.0f, 0.02f);  // kept its velocity

    SceneObject& lift = box("Lift", {0, 5, 0}, {1, 1, 1});
    auto& k = lift.add_component<PhysicsBody>();
    k.is_kinematic = true;
    frames(30);
    EXPECT_EQ(lift.position(), Vec3(0, 5, 0));
}

}  // namespace
