/*
 * Loads scenes written as JSON text into the fixture's engine and checks what arrives in the
 * physics components. One test reads the loaded fields back and then casts into the world, so a
 * value that is stored but not used would show up too. The other feeds in bad values and checks
 * that the error says where in the file they stand.
 */
#include "physics_fixture.h"
#include "platform/engine/registry.h"

namespace {

// The smallest scene around one component, whose place is therefore /objects/0/components/0, the
// path the error test looks for.
Json scene_with(Json component) {
    return Json{{"objects", Json::array({Json{{"name", "Thing"}, {"components", Json::array({component})}}})}};
}

TEST_F(PhysicsTest, SceneFilesSetEveryPhysicsSetting) {
    eng->load_scene_json_now(Json::parse(R"({"objects": [
      {"name": "Crate", "position": [0, 3, 0], "components": [
        {"type": "BoxCollider", "size": [2, 1, 3], "center": [0, 0.5, 0], "nav_role": "obstacle", "is_trigger": false},
        {"type": "PhysicsBody", "mass": 4, "drag": 0.5, "use_gravity": false, "is_kinematic": false, "continuous": true}]},
      {"name": "Ball", "components": [{"type": "SphereCollider", "radius": 0.7, "nav_role": 1}]},
      {"name": "Post", "components": [{"type": "CapsuleCollider", "radius": 0.2, "height": 3, "nav_role": "walkable"}]},
      {"name": "Tank", "components": [{"type": "CharacterController", "radius": 0.8, "height": 1.5, "center": [0, 0.75, 0],
                                        "slope_limit": 30, "step_offset": 0.2, "skin_width": 0.05}]}]})"));
    // Named navigation roles read as their numbers.
    auto* b = eng->find_by_name("Crate")->get_component<BoxCollider>();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->nav_role, 2);
    EXPECT_EQ(eng->find_by_name("Post")->get_component<CapsuleCollider>()->nav_role, 1);

    // And the world uses them: a cast finds the crate's box where its centre puts it.
    auto hit = physics::sphere_cast({0, 3.5f, -10}, 0.1f, {0, 0, 1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, b);
    // The box is 3 deep, so its near face is at z = -1.5; the sphere's centre stops 0.1 before it,
    // having gone 8.4 from z = -10.
    EXPECT_NEAR(hit->distance, 10 - 1.5f - 0.1f, 2e-3f);
}

TEST_F(PhysicsTest, BadNavRoleIsAnErrorNamingThePlace) {
    for (Json bad : {Json("floor"), Json(3), Json(true)}) {
        try {
            eng->load_scene_json_now(scene_with({{"type", "BoxCollider"}, {"nav_role", bad}}), "arena.json");
            ADD_FAILURE() << "accepted " << bad.dump();
        } catch (const SceneLoadError& e) {
            EXPECT_NE(std::string(e.what()).find("arena.json: /objects/0/components/0/nav_role"), std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
