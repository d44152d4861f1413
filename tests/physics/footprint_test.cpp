// Tank outlines and the least move that takes one out of another.
#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace {

// Builds a rectangle from its centre, half extents and a yaw in degrees. The axis is the direction
// that half.x lies along: yaw 0 gives (1, 0) and yaw 90 gives (0, -1), so a 90 degree turn lays
// half.y along x.
physics::Footprint box(Vec2 c, Vec2 half, float yaw_deg = 0) {
    float r = glm::radians(yaw_deg);
    return {c, {std::cos(r), -std::sin(r)}, half, false};
}
// A circle keeps its radius in half.x and leaves half.y at 0; the axis is only a placeholder
// direction.
physics::Footprint circle(Vec2 c, float r) { return {c, {1, 0}, {r, 0}, true}; }

struct PushCase {
    const char* name;
    physics::Footprint a, b;
    Vec2 push;  // expected move of a
};

class PushOut : public ::testing::TestWithParam<PushCase> {};

// Checks the push against the hand-worked value, then applies it and asks again. The move is
// stretched by 0.1 percent so that rounding at the exact touching point can't count as overlap;
// the second answer must then be exactly zero.
TEST_P(PushOut, IsTheShortestWayOutAndClearsTheOverlap) {
    const PushCase& c = GetParam();
    Vec2 p = physics::push_out(c.a, c.b);
    EXPECT_NEAR(p.x, c.push.x, 1e-4f);
    EXPECT_NEAR(p.y, c.push.y, 1e-4f);
    physics::Footprint moved = c.a;
    moved.centre += p * 1.001f;
    EXPECT_EQ(physics::push_out(moved, c.b), Vec2(0)) << "still overlapping after the push";
}

// Half extents explain the numbers. SideBySide: 1.2 + 1.2 - 2 leaves 0.4 along x, less than the
// 3.0 along y, so x wins. CircleAtACorner: the centre is (0.6, 0.8) from the corner, a distance of
// 1.0, so a radius of 1.1 is 0.1 too deep. CircleCentreInside: 0.3 to the nearest side plus the
// radius 0.5 gives 0.8.
INSTANTIATE_TEST_SUITE_P(
    Cases, PushOut,
    ::testing::Values(PushCase{"Apart", box({0, 0}, {1.2f, 1.5f}), box({3, 0}, {1.2f, 1.5f}), {0, 0}},
                      PushCase{"Touching", box({0, 0}, {1.2f, 1.5f}), box({2.4f, 0}, {1.2f, 1.5f}), {0, 0}},
                      PushCase{"SideBySide", box({0, 0}, {1.2f, 1.5f}), box({2, 0}, {1.2f, 1.5f}), {-0.4f, 0}},
                      PushCase{"NoseToTail", box({0, 0}, {1.2f, 1.5f}), box({0.1f, -2.8f}, {1.2f, 1.5f}), {0, 0.2f}},
                      PushCase{
                          "TurnedCrossways", box({0, 0}, {1.2f, 1.5f}, 90), box({2.5f, 0}, {1.2f, 1.5f}), {-0.2f, 0}},
                      // A box turned 45 degrees reaches 1.909 along x: its corner pokes 0.209 into the other.
                      PushCase{"CornerIn", box({0, 0}, {1.2f, 1.5f}, 45), box({2.9f, 0}, {1.2f, 1.5f}), {-0.20919f, 0}},
                      // Both turned alike, nose to nose along their own axis, 0.1 too close.
                      PushCase{"BothTurned",
                               box({0, 0}, {1.2f, 1.5f}, 45),
                               box({2.3f * 0.70711f, -2.3f * 0.70711f}, {1.2f, 1.5f}, 45),
                               {-0.070711f, 0.070711f}},
                      PushCase{"CircleAtASide", circle({0, 2.0f}, 1.1f), box({0, 0}, {1.3f, 1.65f}), {0, 0.75f}},
                      PushCase{"CircleAtACorner",
                               circle({1.3f + 0.6f, 1.65f + 0.8f}, 1.1f),
                               box({0, 0}, {1.3f, 1.65f}),
                               {0.6f * 0.1f, 0.8f * 0.1f}},
                      PushCase{"CircleCentreInside", circle({1.0f, 0}, 0.5f), box({0, 0}, {1.3f, 1.65f}), {0.8f, 0}},
                      PushCase{"BoxIntoCircle", box({0, 0}, {1.2f, 1.5f}), circle({2.0f, 0}, 1.1f), {-0.3f, 0}},
                      PushCase{"TwoCircles", circle({0, 0}, 1), circle({1.5f, 0}, 1), {-0.5f, 0}}),
    [](const auto& i) { return std::string(i.param.name); });

// The outline follows the object's box collider, its centre turned with the object.
TEST_F(PhysicsTest, FootprintOfABoxTurnsWithItsObjectAndAControllerIsACircle) {
    // Inside the fixture, box means its scene-building method, which takes full sizes, not the
    // outline helper above.
    SceneObject& tank = box("Tank", {5, 0, 5}, {2.4f, 2, 3}, euler_degrees({0, 90, 0}));
    tank.get_component<BoxCollider>()->center = {0, 1, 0.5f};
    auto f = physics::footprint(tank);
    ASSERT_TRUE(f);
    EXPECT_NEAR(f->centre.x, 5.5f, 1e-4f);  // the collider's forward offset now points along +x
    EXPECT_NEAR(f->centre.y, 5.0f, 1e-4f);
    // Either sign of the axis describes the same rectangle, so only its size is checked.
    EXPECT_NEAR(std::fabs(f->axis.y), 1.0f, 1e-4f);
    EXPECT_EQ(f->half, Vec2(1.2f, 1.5f));
    // The local variable tank hides the fixture's method of that name, hence this->.
    auto c = physics::footprint(this->tank("Player", {1, 0, 2}).object());
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->circle);
    EXPECT_EQ(c->half.x, 0.5f);
    // An object with neither collider nor controller has no outline.
    EXPECT_FALSE(physics::footprint(object("Empty", {0, 0, 0})));
}

}  // namespace
