/*
 * Checks what sphere and ray casts report: the nearest object along the path, its collider and
 * tag, and the distance travelled. CastScene lays out a caster with colliders of its own and two
 * boxes ahead, and each CastCase changes that scene or the cast's arguments before the shared test
 * body compares the result. The remaining tests cover bodies with several colliders, character
 * controllers and casts that can find nothing.
 */
#include <functional>

#include "physics_fixture.h"

namespace {

// A hit's distance is how far the sphere's centre travels before its surface touches, so expected
// values are the distance to the face minus this radius: 5.5 - 0.25 = 5.25 for Near.
constexpr float kRadius = 0.25f;

// A caster at the origin looking along +Z: its own box spans z 1..2 and a child's sphere
// sits at z 3. Two targets ahead: "Far" (made first, face at z 11.5), "Near" (face at 5.5).
class CastScene : public PhysicsTest {
public:
    SceneObject* caster = nullptr;
    SceneObject* near_ = nullptr;
    SceneObject* far_ = nullptr;

    void SetUp() override {
        PhysicsTest::SetUp();
        caster = &object("Caster", {0, 0, 0});
        caster->add_component<BoxCollider>().center = {0, 0, 1.5f};
        SceneObject& barrel = eng->create_object("Barrel", caster);
        barrel.local_position = {0, 0, 3};
        barrel.add_component<SphereCollider>().radius = 0.3f;
        // Made before the nearer box so that a cast which returned the first object created, and
        // not the closest, would fail.
        far_ = &box("Far", {0, 0, 12}, {1, 1, 1});
        near_ = &box("Near", {0, 0, 6}, {1, 1, 1});
        // Gives the hit's tag something to carry that differs from an untagged object's.
        near_->tag = "Enemy";
    }
    std::optional<CastHit> cast(const SceneObject* ignore, float max = kUnlimited, uint32_t mask = 0,
                                Vec3 from = {0, 0, 0}) {
        // The direction has length 2 on purpose: distances and the maximum must still come out in
        // world units. A mask of 0 selects the default layers, which leave out Ignore Raycast.
        return physics::sphere_cast(from, kRadius, {0, 0, 2}, max, mask, ignore);
    }
};

struct CastCase {
    const char* name;
    // Receives the fixture itself, so a case can disable, move or relayer the targets before it
    // casts.
    std::function<std::optional<CastHit>(CastScene&)> run;
    const char* expect;  // object hit, or null for none
    float distance;
};

class Casts : public CastScene, public ::testing::WithParamInterface<CastCase> {};

TEST_P(Casts, ReportsTheNearestHit) {
    const CastCase& c = GetParam();
    auto hit = c.run(*this);
    if (!c.expect) {
        EXPECT_FALSE(hit) << "hit " << hit->object->name;
        return;
    }
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name, c.expect);
    EXPECT_NEAR(hit->distance, c.distance, 2e-3f);
    EXPECT_EQ(hit->tag, hit->object->tag);
    // Each box here has a single collider, so looking it up on the object gives the one that must
    // be named.
    EXPECT_EQ(hit->collider, hit->object->get_component<Collider>());
    // On the face of the box hit, straight ahead of the sphere.
    EXPECT_NEAR(hit->point.z, hit->object->position().z + hit->collider->center.z - 0.5f, 2e-3f);
    // The normal points back at the sphere, against the +Z direction of the cast.
    EXPECT_NEAR(hit->normal.z, -1, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Casts,
    ::testing::Values(
        CastCase{"IgnoresTheCastersOwnColliders", [](CastScene& s) { return s.cast(s.caster); }, "Near",
                 5.5f - kRadius},
        CastCase{"HitsTheCasterWhenNotIgnored", [](CastScene& s) { return s.cast(nullptr); }, "Caster", 1 - kRadius},
        CastCase{"MissesADisabledCollider",
                 [](CastScene& s) {
                     // No frame is stepped before the cast, so a disabled collider has to drop out
                     // of queries at once.
                     s.near_->get_component<Collider>()->set_enabled(false);
                     return s.cast(s.caster);
                 },
                 "Far", 11.5f - kRadius},
        CastCase{"HitsAReenabledCollider",
                 [](CastScene& s) {
                     s.near_->get_component<Collider>()->set_enabled(false);
                     // The result is thrown away; this cast makes the world answer a query while
                     // the collider is off, so that enabling it must undo a state already in use.
                     s.cast(s.caster);
                     s.near_->get_component<Collider>()->set_enabled(true);
                     return s.cast(s.caster);
                 },
                 "Near", 5.5f - kRadius},
        CastCase{"MissesAnInactiveObject",
                 [](CastScene& s) {
                     s.near_->set_active(false);
                     // Far has to be off as well, or the cast would pass through the missing Near
                     // and report it.
                     s.far_->set_active(false);
                     return s.cast(s.caster);
                 },
                 nullptr, 0},
        CastCase{"StopsAtTheMaximumDistance", [](CastScene& s) { return s.cast(s.caster, 5.0f); }, nullptr, 0},
        CastCase{"ReachesExactlyFarEnough", [](CastScene& s) { return s.cast(s.caster, 5.5f - kRadius + 0.01f); },
                 "Near", 5.5f - kRadius},
        CastCase{"DefaultMaskSkipsIgnoreRaycast",
                 [](CastScene& s) {
                     s.near_->set_layer("Ignore Raycast");
                     return s.cast(s.caster);
                 },
                 "Far", 11.5f - kRadius},
        CastCase{"MaskSelectsLayers",
                 [](CastScene& s) {
                     s.near_->set_layer("Ignore Raycast");
                     // An explicit mask replaces the default one, so the layer that is normally
                     // skipped becomes the one that is searched.
                     return s.cast(s.caster, kUnlimited, layers::mask({"Ignore Raycast"}));
                 },
                 "Near", 5.5f - kRadius},
        CastCase{"SkipsWhatItStartsInside",
                 [](CastScene& s) {
                     // The sphere starts at the centre of Near, which is skipped because they
                     // overlap from the outset. Far is then 11.5 - 6 - 0.25 = 5.25 away.
                     return s.cast(s.caster, kUnlimited, 0, {0, 0, 6});
                 },
                 "Far", 11.5f - 6 - kRadius},
        CastCase{"FollowsAMovedTarget",
                 [](CastScene& s) {
                     // Written straight to the field, with a frame stepped before the cast. The
                     // face moves to 8 - 0.5 = 7.5, giving a distance of 7.25.
                     s.near_->local_position = {0, 0, 8};
                     s.frames(1);
                     return s.cast(s.caster);
                 },
                 "Near", 7.5f - kRadius}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(CastScene, RayCastHitsTheFaceAndIgnoresTheCaster) {
    auto hit = physics::ray_cast({0, 0, 0}, {0, 0, 1}, kUnlimited, 0, caster);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object, near_);
    // A ray has no radius to subtract, so the distance is that of the face itself.
    EXPECT_NEAR(hit->distance, 5.5f, 1e-3f);
    // Nothing is ignored here, yet the caster is not hit: its colliders all lie ahead on +Z and
    // the ray goes the other way.
    EXPECT_FALSE(physics::ray_cast({0, 0, 0}, {0, 0, -1}));
}

TEST_F(PhysicsTest, CastNamesTheColliderOfABodyWithSeveralColliders) {
    SceneObject& tank = object("Tank", {0, 0, 10});
    tank.add_component<PhysicsBody>().use_gravity = false;
    auto& hull = tank.add_component<BoxCollider>();
    // The hull spans y -0.5 to 0.5 and the turret y 1.5 to 2.5, so casts at heights 0 and 2 each
    // meet just one of them.
    hull.size = {2, 1, 2};
    auto& turret = tank.add_component<SphereCollider>();
    turret.radius = 0.5f;
    turret.center = {0, 2, 0};
    auto low = physics::sphere_cast({0, 0, 0}, 0.1f, {0, 0, 1});
    auto high = physics::sphere_cast({0, 2, 0}, 0.1f, {0, 0, 1});
    ASSERT_TRUE(low && high);
    // Both hits belong to the same object, so only the collider pointer tells hull from turret.
    EXPECT_EQ(low->collider, &hull);
    EXPECT_EQ(high->collider, &turret);
    EXPECT_NEAR(high->distance, 10 - 0.5f - 0.1f, 2e-3f);
}

TEST_F(PhysicsTest, CastHitsACharacterControllerAndTheFallCheckIgnoresItsOwn) {
    ground();
    CharacterController& self = tank("Self", {0, 2.5f, 0});
    CharacterController& other = tank("Other", {0, 0.02f, 5});
    other.object().tag = "Player";
    // Down from a tank floating above the ground: its own capsule is skipped, the ground hit.
    auto down =
        physics::sphere_cast(self.object().position(), 0.5f, -self.object().up(), kUnlimited, 0, &self.object());
    ASSERT_TRUE(down);
    EXPECT_EQ(down->object->name, "Ground");
    // The sphere starts at height 2.5 and touches the ground when its centre is at its radius,
    // 0.5, so it travels 2.
    EXPECT_NEAR(down->distance, 2.0f, 2e-3f);
    auto ahead = physics::sphere_cast({0, 1, 0}, 0.2f, {0, 0, 1}, 20, 0, &self.object());
    ASSERT_TRUE(ahead);
    EXPECT_EQ(ahead->object, &other.object());
    // A character controller is hit without having a Collider, so code that uses a hit has to
    // expect null here and rely on the object and tag.
    EXPECT_EQ(ahead->collider, nullptr);
    EXPECT_EQ(ahead->tag, "Player");
    // Five units between the axes, less the capsule's radius of 0.5 and the sphere's 0.2, leaves
    // 4.3.
    EXPECT_NEAR(ahead->distance, 5 - 0.5f - 0.2f, 2e-3f);
}

TEST_F(PhysicsTest, CastsWithNoDirectionDistanceOrTargetFindNothing) {
    // The wall stands straight ahead in +Z, so the empty results below come from the arguments and
    // not from an empty scene.
    box("Wall", {0, 0, 5}, {4, 4, 1});
    // A zero vector cannot be normalised; it has to count as no hit instead of producing an
    // invalid direction.
    EXPECT_FALSE(physics::sphere_cast({0, 0, 0}, 0.5f, {0, 0, 0}));
    EXPECT_FALSE(physics::sphere_cast({0, 0, 0}, 0.5f, {0, 0, 1}, 0));
    // The same kind of cast, now with a valid direction and no limit, must also find nothing once
    // the wall has gone, with no frame stepped in between.
    eng->clear_scene();
    EXPECT_FALSE(physics::sphere_cast({0, 0, 0}, 0.5f, {0, 0, 1}));
}

}  // namespace
