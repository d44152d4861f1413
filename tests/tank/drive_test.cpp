#include <cmath>

#include "tank/Joystick.h"
#include "tank/JoystickNet.h"
#include "tank/Joystick_Net.h"
#include "tank/PlayerMovement.h"
#include "tank/tank_fixture.h"

namespace {

constexpr float kRadius = 1.0f;
constexpr float kSpeed = 6.0f;

// A tank as the templates build it: the origin 2.95 above the bottom of a sphere-like
// capsule, so that on flat ground the fall check's cast reports 1.95.
class Drive : public GameTest {
public:
    template <class D = Tank::Joystick>
    SceneObject& tank(Vec3 pos, Quat rot = identity_rotation()) {
        SceneObject& t = object("Tank", pos);
        t.local_rotation = rot;
        auto& cc = t.add_component<CharacterController>();
        cc.radius = kRadius;
        cc.height = 2;
        cc.center = {0, -1.95f, 0};
        t.add_component<D>().speed = kSpeed;
        return t;
    }
    static float yaw_of(const SceneObject& o) {
        Vec3 f = o.forward();
        return glm::degrees(std::atan2(f.x, f.z));
    }
};

}  // namespace

TEST_F(Drive, MovesAlongTheStickInWorldAxesAtSpeedTimesDeflectionAndFacesIt) {
    struct Case {
        float x, z;
    };
    for (Case c : {Case{1, 0}, {0, 0.5f}, {-1, 0}, {0.6f, -0.8f}, {-0.3f, 0.4f}}) {
        SCOPED_TRACE(testing::Message() << "stick " << c.x << ", " << c.z);
        eng->clear_scene();
        ground();
        // Turned away from every stick direction, so that the facing must change.
        SceneObject& t = tank({0, 2.95f, 0}, euler_degrees({0, 200, 0}));
        frames(1);
        Vec3 start = t.position();
        sticks(c.x, c.z);
        frames(30);
        Vec3 moved = t.position() - start;
        EXPECT_NEAR(moved.x, c.x * kSpeed * 30 * kDt, 1e-3f);
        EXPECT_NEAR(moved.z, c.z * kSpeed * 30 * kDt, 1e-3f);
        // The controller keeps its skin width off the ground; the drive itself asks no rise.
        EXPECT_NEAR(moved.y, 0, 0.021f) << "the drive never moves up or down";
        Vec3 want = glm::normalize(Vec3(c.x, 0, c.z));
        EXPECT_NEAR(glm::dot(t.forward(), want), 1, 1e-4f) << "faces the stick at once";
        EXPECT_NEAR(t.up().y, 1, 1e-5f) << "stays upright";
        sticks(0, 0);
    }
}

TEST_F(Drive, ReleasedStickOrStoppedTimeNeitherMovesNorTurns) {
    ground();
    SceneObject& t = tank({4, 2.95f, -3}, euler_degrees({0, 37, 0}));
    frames(2);
    Vec3 start = t.position();
    frames(20);  // released
    EXPECT_EQ(t.position(), start);
    EXPECT_NEAR(yaw_of(t), 37, 1e-3f);

    set_time_scale(0);
    sticks(1, 1);
    frames(20);
    EXPECT_EQ(t.position(), start);
    EXPECT_NEAR(yaw_of(t), 37, 1e-3f);
    set_time_scale(1);
    frames(1);
    EXPECT_GT(t.position().x, start.x) << "drives again once time runs";
}

TEST_F(Drive, FallCheckSinksOnlyBeyondTwoUnitsAtTenPerSecond) {
    // Heights of the tank's origin over ground whose top is at 0: the cast (radius 1)
    // reports the height minus 1.
    struct Case {
        float height;
        bool sinks;
    };
    for (Case c : {Case{3.0f, false}, {2.95f, false}, {3.5f, true}, {8.0f, true}}) {
        SCOPED_TRACE(testing::Message() << "height " << c.height);
        eng->clear_scene();
        ground();
        SceneObject& t = tank({0, c.height, 0});
        auto hit = physics::sphere_cast(t.position(), kRadius, {0, -1, 0}, kUnlimited, 0, &t);
        ASSERT_TRUE(hit);
        EXPECT_FLOAT_EQ(hit->distance, c.height - 1);
        float before = t.position().y;
        frames(1);
        float step = before - t.position().y;
        if (!c.sinks) {
            EXPECT_EQ(step, 0);
            frames(60);
            EXPECT_EQ(t.position().y, before);
            continue;
        }
        EXPECT_NEAR(step, 10 * kDt, 1e-5f) << "10 units per second, stick released";
        // It keeps sinking by the same step every frame until the cast reports 2 or less;
        // the last step may take it a little into the ground, out of which the controller
        // lifts it.
        for (int i = 0; i < 600 && t.position().y - 1 > 2.0f; ++i) {
            float y = t.position().y;
            frames(1);
            ASSERT_NEAR(y - t.position().y, 10 * kDt, 1e-4f) << "frame " << i;
        }
        frames(2);
        float rest = t.position().y;
        EXPECT_LE(rest - 1, 2.0f);
        EXPECT_GE(rest, 2.95f) << "not left inside the ground";
        frames(30);
        EXPECT_EQ(t.position().y, rest);
    }
}

TEST_F(Drive, NothingBelowMeansNoFall) {
    box("FarAway", {40, 0, 40}, {2, 2, 2});  // something in the world, but not below
    SceneObject& t = tank({0, 10, 0});
    frames(60);
    EXPECT_EQ(t.position().y, 10);
}

TEST_F(Drive, DrivingOffARaisedPlatformFallsToTheGroundAndDrivesOn) {
    ground();
    box("Platform", {0, 1.5f, 0}, {10, 3, 10});  // top at 3
    SceneObject& t = tank({0, 3 + 2.95f, 0});
    frames(1);
    sticks(1, 0);
    // Off the edge at x = 5 (plus the sphere's radius), then down 3 units at 10 per second.
    frames(90);
    EXPECT_GT(t.position().x, 7);
    float y = t.position().y;
    EXPECT_LE(y - 1, 2.0f) << "down on the ground";
    EXPECT_GT(y - 1, 2.0f - 10 * kDt);
    Vec3 before = t.position();
    frames(30);
    EXPECT_NEAR(t.position().x - before.x, kSpeed * 30 * kDt, 1e-3f) << "drives on along the ground";
}

TEST_F(Drive, WallsStopTheTankAndItSlidesAlongThem) {
    ground();
    box("Wall", {5, 1.5f, 0}, {1, 3, 20});  // face at x = 4.5
    SceneObject& t = tank({0, 2.95f, 0});
    frames(1);
    sticks(0.7071f, 0.7071f);
    frames(120);
    EXPECT_LT(t.position().x, 4.5f - kRadius + 0.05f) << "held by the wall";
    EXPECT_GT(t.position().z, 5) << "slides along it";
}

// The three drive components carry the same algorithm: the same stick gives the same path.
TEST_F(Drive, TheNetworkedDriveComponentsDriveExactlyLikeTheOfflineOne) {
    ground();
    box("Wall", {3, 1.5f, 3}, {1, 3, 6});
    SceneObject& a = tank<Tank::Joystick>({0, 2.95f, 0});
    SceneObject& b = tank<JoystickNet>({-30, 2.95f, 0});
    SceneObject& c = tank<Joystick_Net>({30, 2.95f, 0});
    box("WallB", {-27, 1.5f, 3}, {1, 3, 6});
    box("WallC", {33, 1.5f, 3}, {1, 3, 6});
    frames(1);
    sticks(0.8f, 0.6f);
    frames(90);
    sticks(-0.2f, 1);
    frames(30);
    Vec3 pa = a.position();
    EXPECT_LT(pa.x, 0.8f * kSpeed * 1.5f - 1) << "the wall bent the path";
    // Ground contact may differ by the controller's skin; the path on the ground may not.
    for (SceneObject* o : {&b, &c}) {
        Vec3 d = o->position() - pa;
        EXPECT_NEAR(std::fabs(d.x), 30, 1e-3f);
        EXPECT_NEAR(d.z, 0, 1e-3f);
        EXPECT_NEAR(d.y, 0, 0.021f);
    }
    EXPECT_NEAR(glm::dot(a.forward(), b.forward()), 1, 1e-5f);
    EXPECT_NEAR(glm::dot(a.forward(), c.forward()), 1, 1e-5f);
}

TEST_F(Drive, ForceDriveAddsForcesPerAxisAndKeepsTheHeading) {
    ground();
    SceneObject& t = object("Tank", {0, 0.6f, 0});
    t.local_rotation = euler_degrees({0, 45, 0});
    t.add_component<BoxCollider>().size = {1, 1, 1};
    auto& rb = t.add_component<PhysicsBody>();
    rb.mass = 2;
    rb.use_gravity = false;
    t.add_component<PlayerMovement>().speed = 10;
    frames(1);
    // A force added in a frame's update acts over the next frame's physics step.
    sticks(1, 0);
    frames(31);
    Vec3 v = rb.velocity();
    EXPECT_NEAR(v.x, 10.0f / 2 * 30 * kDt, 1e-3f) << "F/m over the time it was held";
    EXPECT_NEAR(v.z, 0, 1e-4f);
    sticks(0, 0);
    frames(2);
    v = rb.velocity();
    sticks(0, -1);
    frames(31);
    EXPECT_NEAR(rb.velocity().z, -10.0f / 2 * 30 * kDt, 1e-3f);
    EXPECT_NEAR(rb.velocity().x, v.x, 1e-3f) << "no force along x while that axis is 0";
    EXPECT_NEAR(glm::dot(t.forward(), glm::normalize(Vec3(1, 0, 1))), 1, 1e-3f) << "heading unchanged";
}
