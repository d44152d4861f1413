#include <cmath>

#include "physics_fixture.h"

namespace {

constexpr float kSpeed = 5;  // units per second, moved in 1/60 s steps

// Drives `cc` along `dir` (world axes) for `seconds`; returns the positions after each move.
std::vector<Vec3> drive(CharacterController& cc, Vec3 dir, float seconds) {
    std::vector<Vec3> path;
    int n = int(std::lround(seconds * 60));
    for (int i = 0; i < n; ++i) {
        cc.move(glm::normalize(dir) * (kSpeed / 60.0f));
        path.push_back(cc.object().position());
    }
    return path;
}

// ---------------------------------------------------------------- walls
struct WallCase {
    const char* name;
    float angle;  // degrees from +X (straight at the wall) towards +Z
    bool corner;  // a second wall across +Z makes a corner
};

class WallSlide : public PhysicsTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(WallSlide, StopsAtTheWallAndSlidesAlongIt) {
    const WallCase& c = GetParam();
    ground();
    box("WallX", {3, 1.5f, 0}, {1, 3, 40});                // face at x = 2.5
    if (c.corner) box("WallZ", {0, 1.5f, 3}, {40, 3, 1});  // face at z = 2.5
    CharacterController& cc = tank("Tank", {0, 0.02f, 0});
    float a = glm::radians(c.angle);
    Vec3 dir(std::cos(a), 0, std::sin(a));

    auto path = drive(cc, dir, 3.0f);

    const float stop = 2.5f - 0.5f;  // the capsule's surface at the wall's face
    for (const Vec3& p : path) {
        ASSERT_LE(p.x, stop + 1e-3f) << "went into the wall";
        ASSERT_NEAR(p.y, 0.02f, 2e-3f) << "no gravity, no climbing a wall";
        if (c.corner) { ASSERT_LE(p.z, stop + 1e-3f); }
    }
    Vec3 end = path.back();
    EXPECT_NEAR(end.x, stop - cc.skin_width, 0.02f);
    if (c.corner) {
        EXPECT_NEAR(end.z, stop - cc.skin_width, 0.02f);
        // Wedged in the corner: still, not jittering between the walls.
        for (size_t i = path.size() - 20; i < path.size(); ++i) EXPECT_LT(glm::length(path[i] - end), 1e-4f);
    } else {
        // The part of the motion along the wall survives the hit in full.
        EXPECT_NEAR(end.z, kSpeed * 3.0f * std::sin(a), 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WallSlide,
                         ::testing::Values(WallCase{"HeadOn", 0, false}, WallCase{"At30", 30, false},
                                           WallCase{"At60", 60, false}, WallCase{"Grazing", 80, false},
                                           WallCase{"IntoCorner", 45, true}, WallCase{"IntoCornerSteep", 70, true}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- steps and slopes
struct ClimbCase {
    const char* name;
    bool slope;  // a ramp of `value` degrees, else a step `value` high
    float value;
    bool climbs;
};

class Climb : public PhysicsTest, public ::testing::WithParamInterface<ClimbCase> {};

TEST_P(Climb, ClimbsWhatTheLimitsAllow) {
    const ClimbCase& c = GetParam();
    ground();
    if (c.slope) {
        // A ramp whose top face rises along +X from x = 2 on the ground.
        float a = glm::radians(c.value);
        Vec3 along(std::cos(a), std::sin(a), 0), up(-std::sin(a), std::cos(a), 0);
        box("Ramp", Vec3(2, 0, 0) + along * 10.0f - up * 0.5f, {20, 1, 10}, glm::angleAxis(a, Vec3(0, 0, 1)));
    } else {
        box("Step", {12, c.value / 2, 0}, {20, c.value, 10});  // from x = 2 to 22
    }
    CharacterController& cc = tank("Tank", {0, 0.02f, 0});

    auto path = drive(cc, {1, 0, 0}, 2.0f);
    Vec3 end = path.back();

    if (c.climbs) {
        EXPECT_GT(end.x, 4.0f);
        if (c.slope) EXPECT_GT(end.y, 1.0f);
        else  // standing on the step: no deeper in it, no higher than the skin above it
            EXPECT_TRUE(end.y >= c.value - 1e-3f && end.y <= c.value + cc.skin_width + 2e-3f) << end.y;
        EXPECT_TRUE(cc.is_grounded());
    } else {
        EXPECT_LT(end.x, 2.0f) << "got past the foot";
        EXPECT_LT(end.y, 0.02f + 0.01f) << "crept up";
        for (const Vec3& p : path) ASSERT_LT(p.y, cc.step_offset + 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Climb,
    ::testing::Values(ClimbCase{"LowStep", false, 0.1f, true}, ClimbCase{"StepJustBelowOffset", false, 0.28f, true},
                      ClimbCase{"StepJustAboveOffset", false, 0.33f, false}, ClimbCase{"HighStep", false, 0.8f, false},
                      ClimbCase{"GentleSlope", true, 20, true}, ClimbCase{"SlopeBelowLimit", true, 40, true},
                      ClimbCase{"SlopeAboveLimit", true, 55, false}, ClimbCase{"SteepSlope", true, 70, false}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(PhysicsTest, ControllerDoesNotSlideDownASlopeItStandsOn) {
    ground();
    float a = glm::radians(30.0f);
    Vec3 along(std::cos(a), std::sin(a), 0), up(-std::sin(a), std::cos(a), 0);
    box("Ramp", Vec3(2, 0, 0) + along * 10.0f - up * 0.5f, {20, 1, 10}, glm::angleAxis(a, Vec3(0, 0, 1)));
    CharacterController& cc = tank("Tank", {0, 0.02f, 0});
    drive(cc, {1, 0, 0}, 1.0f);
    Vec3 on_ramp = cc.object().position();
    ASSERT_GT(on_ramp.y, 0.5f);
    for (int i = 0; i < 120; ++i) cc.move({0, 0, 0});
    EXPECT_LT(glm::length(cc.object().position() - on_ramp), 1e-4f);
}

TEST_F(PhysicsTest, ControllerPushedOutOfAColliderThatMovedIntoIt) {
    ground();
    CharacterController& cc = tank("Tank", {0, 0.02f, 0});
    SceneObject& crate = box("Crate", {0.8f, 1, 0}, {1, 2, 1});  // overlaps the capsule by 0.2
    world->sync();
    cc.move({0, 0, 0.01f});
    EXPECT_LT(cc.object().position().x, 0.8f - 0.5f - 0.5f + 1e-3f);
    // And it is then held by the crate's face like by any other.
    drive(cc, {1, 0, 0}, 0.5f);
    EXPECT_LT(cc.object().position().x, crate.position().x - 1.0f + 1e-3f);
}

TEST_F(PhysicsTest, DisabledControllerDoesNotMove) {
    ground();
    CharacterController& cc = tank("Tank", {0, 0.02f, 0});
    cc.set_enabled(false);
    EXPECT_EQ(cc.move({1, 0, 0}), Vec3(0, 0, 0));
    EXPECT_EQ(cc.object().position(), Vec3(0, 0.02f, 0));
}

}  // namespace
