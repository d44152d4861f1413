/*
 * Bakes navmeshes from box colliders, sends agents across them and checks where they end up and
 * what they avoid on the way. The usual order is colliders first, then a bake, then agents with a
 * destination, then frames, because a bake sees just the colliders that exist when it runs. Scene
 * loading is the other way in: there the load itself bakes, or throws and leaves the current scene
 * standing. The last tests put tank-sized agents in a crowd and measure overlaps and the number of
 * replans in a frame.
 */
#include "platform/navigation/navigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "physics/physics_fixture.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/physics/physics.h"

namespace {

// Every engine the fixture starts gets its own Navigation, and nav is pointed at it again. Objects
// and agents belong to that engine, so a test that calls start() must build its ground, bake and
// agents after the call.
class NavTest : public PhysicsTest {
public:
    Navigation* nav = nullptr;

    void add_systems() override { nav = &eng->add_system<Navigation>(); }
    // The position is the middle of the box, not its foot. In these tests role 1 is ground to walk
    // on and role 2 an obstacle.
    SceneObject& box(const std::string& name, Vec3 pos, Vec3 size, int role) {
        SceneObject& o = eng->create_object(name);
        o.local_position = pos;
        auto& c = o.add_component<BoxCollider>();
        c.size = size;
        c.nav_role = role;
        return o;
    }
    // The slab is 1 thick and centred at y -0.5, so its top lies at y 0, where the agents stand.
    // The default size reaches from -20 to 20 on x and z.
    void ground(float size = 40) { box("Ground", {0, -0.5f, 0}, {size, 1, size}, 1); }
    NavAgent& agent(const std::string& name, Vec3 pos, float stop = 0) {
        SceneObject& o = eng->create_object(name);
        o.local_position = pos;
        auto& a = o.add_component<NavAgent>();
        a.speed = 4;
        a.acceleration = 10;
        a.radius = 0.5f;
        a.stopping_distance = stop;
        return a;
    }
    // The radius matches the one agent() gives, so the baked mesh keeps an agent's middle as far
    // from walls as its body needs.
    NavSettings settings() {
        NavSettings s;
        s.agent_radius = 0.5f;
        return s;
    }
};

// ---------------------------------------------------------------- round a wall
struct RoundCase {
    float stop;
    float fps;
};

// Runs the same detour at several frame rates and stopping distances, since steering, turning and
// braking all depend on the length of a step.
class RoundTheWall : public NavTest, public ::testing::WithParamInterface<RoundCase> {};

TEST_P(RoundTheWall, AgentGoesRoundAndStopsByItsStoppingDistance) {
    const RoundCase& c = GetParam();
    start(1.0f / c.fps);
    ground();
    box("Wall", {0, 1, 0}, {16, 2, 1}, 2);  // x -8..8, z -0.5..0.5
    ASSERT_TRUE(nav->bake(settings()));
    // Start and goal face each other across the middle of the wall, so the straight line is
    // blocked and the way round either end is equally long.
    NavAgent& a = agent("Tank", {0, 0, -6}, c.stop);
    a.angular_speed = 180;
    const Vec3 goal(0, 0, 6);
    ASSERT_TRUE(a.set_destination(goal));

    float widest = 0;
    float prev_yaw = to_euler_degrees(a.object().rotation()).y;
    // Twenty seconds of game time, whatever the frame rate. The detour is about 21 units, a little
    // over five seconds at speed 4, which leaves plenty for speeding up, turning and stopping.
    int n = int(20 * c.fps);
    for (int i = 0; i < n; ++i) {
        frames(1);
        Vec3 p = a.object().position();
        // Distance in plan from the agent's middle to the wall's rectangle, 0 when inside it. At x
        // 3, z 1.2 it is 0.7; past the corner at x 8.3, z 0.9 the parts 0.3 and 0.4 give 0.5. The
        // limit of 0.45 is the radius of 0.5 less a small allowance.
        float gap = glm::length(Vec2(std::max(0.0f, std::fabs(p.x) - 8), std::max(0.0f, std::fabs(p.z) - 0.5f)));
        ASSERT_GT(gap, 0.45f) << "through the wall at " << p.x << ", " << p.z;
        widest = std::max(widest, std::fabs(p.x));
        float yaw = to_euler_degrees(a.object().rotation()).y;
        // Yaw jumps where it wraps, so the difference is brought back to the short way round: from
        // 179 to -179 is -358, which becomes 2. At 60 frames a second the agent may turn 3 degrees
        // in a frame.
        float turned = std::fabs(std::remainder(yaw - prev_yaw, 360.0f));
        ASSERT_LE(turned, 180.0f / c.fps + 0.01f) << "turned faster than its angular speed";
        prev_yaw = yaw;
    }
    EXPECT_GT(widest, 8.0f) << "did not go round the end of the wall";
    Vec3 end = a.object().position();
    float left = distance(end, goal);
    // With a stopping distance of 2 the agent must end between 1.65 and 2.1 units from the goal.
    // With 0 the upper bound is 0.15 and the lower one is negative, so it always holds.
    EXPECT_LE(left, std::max(c.stop, 0.05f) + 0.1f);
    EXPECT_GE(left, c.stop - 0.35f) << "ran past its stopping distance";
    // Arriving must also drop the path and bring the velocity to rest, otherwise the agent could
    // drift on in the frames that follow.
    EXPECT_FALSE(a.has_path());
    EXPECT_LT(glm::length(a.velocity()), 1e-3f);
    frames(30);
    EXPECT_LT(distance(a.object().position(), end), 1e-3f) << "crept after stopping";
}

// Stopping distance 2 runs at both 30 and 144 frames a second, so a result that depends on the
// frame rate shows up as one of the two failing.
INSTANTIATE_TEST_SUITE_P(Cases, RoundTheWall,
                         ::testing::Values(RoundCase{0, 60}, RoundCase{2, 30}, RoundCase{2, 144}, RoundCase{4, 60}),
                         [](const auto& i) {
                             // Test names may hold only letters, digits and underscores, so the
                             // floats are cut to whole numbers, as in stop2_30fps. Two cases that
                             // differ only in a fraction would get the same name.
                             return "stop" + std::to_string(int(i.param.stop)) + "_" +
                                    std::to_string(int(i.param.fps)) + "fps";
                         });

// ---------------------------------------------------------------- time
TEST_F(NavTest, NothingMovesAtTimeScaleZeroAndLongFramesAreClamped) {
    ground();
    ASSERT_TRUE(nav->bake(settings()));
    NavAgent& a = agent("Tank", {-10, 0, 0});
    a.set_destination({10, 0, 0});
    frames(30);
    Vec3 p = a.object().position();
    // Proves the agent was under way before time stops; without this the standstill check below
    // would also pass for an agent that never moved.
    ASSERT_GT(p.x, -10 + 0.5f);

    eng->set_time_scale(0);
    frames(30);
    EXPECT_EQ(a.object().position(), p);

    // A quarter-second frame moves the crowd by at most a tenth of a second.
    eng->set_time_scale(1);
    // From here on a new engine is used, so the ground, the bake and the agent are made again and
    // the first agent is not touched any more.
    start(0.25f);
    ground();
    ASSERT_TRUE(nav->bake(settings()));
    NavAgent& b = agent("Tank", {-10, 0, 0});
    b.set_destination({10, 0, 0});
    for (int i = 0; i < 20; ++i) {
        Vec3 before = b.object().position();
        frames(1);
        // At speed 4 a tenth of a second is 0.4 units, while an unclamped quarter second could
        // cover a whole unit.
        ASSERT_LE(distance(b.object().position(), before), b.speed * 0.1f + 1e-3f);
    }
    // The clamp must slow the agent, not hold it: 20 frames allow up to 8 units, and more than 3
    // are required.
    EXPECT_GT(b.object().position().x, -10 + 3.0f);
}

// ---------------------------------------------------------------- crowd
TEST_F(NavTest, AgentMovedByHandCarriesOnFromWhereItWasPut) {
    ground();
    ASSERT_TRUE(nav->bake(settings()));
    NavAgent& a = agent("Tank", {-10, 0, -10});
    a.set_destination({10, 0, 10});
    frames(30);
    // The object is moved behind the crowd's back. The crowd must take over the new place and keep
    // the old destination, which is not set again.
    a.object().set_position({10, 0, -10});
    frames(1);
    EXPECT_LT(distance(a.object().position(), {10, 0, -10}), 0.2f) << "snapped back to where the crowd had it";
    frames(600);
    EXPECT_LT(distance(a.object().position(), {10, 0, 10}), 0.2f);
}

TEST_F(NavTest, CrowdGrowsWithTheAgentsAndTheyAvoidEachOther) {
    ground(60);
    ASSERT_TRUE(nav->bake(settings()));
    // Read before any agent exists, so the later comparison shows that the crowd really grew
    // rather than starting out large enough.
    int first = nav->crowd_capacity();
    // Two columns of agents swap sides through each other.
    std::vector<NavAgent*> all;
    for (int i = 0; i < 20; ++i) {
        // Rows lie 2 units apart, from z -19 to 19. The two agents of a row head straight for each
        // other's starting point, so they must meet and step aside.
        float z = -19 + 2.0f * i;
        all.push_back(&agent("L" + std::to_string(i), {-12, 0, z}));
        all.push_back(&agent("R" + std::to_string(i), {12, 0, z}));
        // The left agent is the last but one entry, because the right one was pushed after it.
        all[all.size() - 2]->set_destination({12, 0, z});
        all.back()->set_destination({-12, 0, z});
    }
    frames(1);
    EXPECT_GE(nav->crowd_capacity(), 40);
    EXPECT_GT(nav->crowd_capacity(), first);
    float closest = 1e9f;
    for (int f = 0; f < 60 * 30; ++f) {
        frames(1);
        // Forty agents make 780 pairs, so the distances are measured in every fifth frame to keep
        // the test quick.
        if (f % 5) continue;
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j)
                closest = std::min(closest, distance(all[i]->object().position(), all[j]->object().position()));
    }
    // Two radii add up to 1.0, so the bound accepts some squeezing but not one agent passing
    // through another.
    EXPECT_GT(closest, 0.6f) << "agents ran into each other";
    int arrived = 0;
    for (NavAgent* a : all) arrived += distance(a->object().position(), a->destination()) < 0.5f;
    // Two of the 40 may still be on their way or pushed off their spot when time runs out.
    EXPECT_GE(arrived, 38);
}

TEST_F(NavTest, AgentCarriesItsTanksColliderAlong) {
    ground();
    ASSERT_TRUE(nav->bake(settings()));
    NavAgent& a = agent("Enemy", {-10, 0, 0});
    auto& hull = a.object().add_component<BoxCollider>();
    hull.size = {1, 1, 1};
    hull.center = {0, 0.5f, 0};
    a.set_destination({5, 0, 0});
    frames(600);
    ASSERT_LT(distance(a.object().position(), {5, 0, 0}), 0.2f);
    // The ray runs along z at x 5, half a unit above the ground, so it clears the ground and meets
    // the hull only if the collider moved with its agent. A hull left at x -10 would be missed.
    auto hit = physics::sphere_cast({5, 0.5f, -10}, 0.1f, {0, 0, 1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, &hull);
}

// ---------------------------------------------------------------- baking
TEST_F(NavTest, SceneLoadBakesFromWalkableAndObstacleColliders) {
    eng->load_scene_json_now(Json::parse(R"({
      "settings": {"navigation": {"agent_radius": 1.0, "agent_height": 2, "agent_climb": 0.4, "agent_max_slope": 45}},
      "objects": [
        {"name": "Ground", "position": [0, -0.5, 0], "components": [{"type": "BoxCollider", "size": [30, 1, 30], "nav_role": "walkable"}]},
        {"name": "Crate", "position": [0, 1, 0], "components": [{"type": "BoxCollider", "size": [4, 2, 4], "nav_role": "obstacle"}]},
        {"name": "Prop", "position": [8, 1, 8], "components": [{"type": "BoxCollider", "size": [4, 2, 4]}]},
        {"name": "Enemy", "position": [-10, 0, -10], "components": [{"type": "NavAgent", "speed": 5, "stopping_distance": 1}]}]})"));
    // No bake is called here: loading the scene must have done it, with the radius of 1 from its
    // settings.
    ASSERT_TRUE(nav->has_navmesh());
    EXPECT_TRUE(logsink::contains("Navigation: navmesh of"));
    Vec3 p;
    // Nothing to stand on over the crate; the ground keeps the agent radius from its sides.
    ASSERT_TRUE(nav->nearest_point({0, 0, 2.5f}, p));
    // The crate ends at z 2 and the radius adds 1, so the nearest point should be near z 3. The
    // quarter unit allows for the mesh being built from cells.
    EXPECT_GE(p.z, 2 + 1.0f - 0.25f);
    EXPECT_TRUE(nav->nearest_point({8, 0, 8}, p));  // a prop marked none is not in the way
    EXPECT_LT(distance(p, {8, 0, 8}), 0.3f);
    auto* enemy = eng->find_by_name("Enemy")->get_component<NavAgent>();
    EXPECT_EQ(enemy->speed, 5);
    // No frame has run since the load, so the agent must have joined the crowd during it.
    EXPECT_GE(enemy->crowd_index, 0);

    // Scenes without walkable colliders get no navmesh, and agents simply stand.
    eng->load_scene_json_now(Json::parse(R"({"objects": [
        {"name": "Enemy", "components": [{"type": "NavAgent"}]}]})"));
    // The second load must also throw away the first scene's navmesh, or the agent would walk on
    // ground that no longer exists.
    EXPECT_FALSE(nav->has_navmesh());
    auto* lone = eng->find_by_name("Enemy")->get_component<NavAgent>();
    EXPECT_FALSE(lone->set_destination({5, 0, 5}));
    frames(10);
    EXPECT_EQ(lone->object().position(), Vec3(0, 0, 0));
}

TEST_F(NavTest, TheTopOfAnObstacleIsNotWalkable) {
    ground();
    box("Crate", {0, 1, 0}, {6, 2, 6}, 2);  // wide enough for an agent, erosion and a region
    ASSERT_TRUE(nav->bake(settings()));
    Vec3 p;
    // A point found on the ground beside the crate is fine. The ground is at y 0 and the crate's
    // top at 2, so a height above 1 means the top.
    bool on_crate = nav->nearest_point({0, 2, 0}, p) && p.y > 1;
    EXPECT_FALSE(on_crate) << "found at " << p.x << ", " << p.y << ", " << p.z;
}

TEST_F(NavTest, NearestPointNearTheOriginIsFoundOnlyWhereTheNavmeshIs) {
    box("Ground", {30, -0.5f, 0}, {20, 1, 20}, 1);  // x 20..40: far from the origin
    ASSERT_TRUE(nav->bake(settings()));
    Vec3 p;
    // A search that finds nothing must return false. Near the origin a zero point could pass for a
    // real answer, which is why these queries are made there.
    EXPECT_FALSE(nav->nearest_point({0, 0, 0}, p));
    EXPECT_FALSE(nav->nearest_point({0.5f, 0, -0.5f}, p));
    // The ground starts at x 20 and the radius takes off half a unit, so 21 lies well inside the
    // mesh and should come back almost unchanged.
    ASSERT_TRUE(nav->nearest_point({21, 0, 0}, p));
    EXPECT_LT(distance(p, {21, 0, 0}), 0.3f);

    ground();  // now round the origin too
    ASSERT_TRUE(nav->bake(settings()));
    ASSERT_TRUE(nav->nearest_point({0, 0, 0}, p));
    EXPECT_LT(distance(p, {0, 0, 0}), 0.3f);
}

TEST_F(NavTest, AgentOffTheNavmeshJoinsOnceItIsOnIt) {
    ground(20);
    ASSERT_TRUE(nav->bake(settings()));
    NavAgent& a = agent("Tank", {50, 0, 50});
    // Set while the agent is far outside the ground, which ends at 10. It must be remembered, as
    // no destination is given again after the move below.
    a.set_destination({0, 0, 5});
    frames(5);
    EXPECT_EQ(a.crowd_index, -1);
    // Five frames pass but the message is logged once, so a stray agent does not flood the log.
    EXPECT_EQ(logsink::count("Tank stands off the navmesh"), 1);
    a.object().set_position({0, 0, -5});
    frames(300);
    EXPECT_LT(distance(a.object().position(), {0, 0, 5}), 0.2f);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- settings
struct BadSetting {
    const char* name;
    Json navigation;
    const char* path;  // where the error points, under /settings
};

class BadNavigationSetting : public NavTest, public ::testing::WithParamInterface<BadSetting> {};

TEST_P(BadNavigationSetting, IsALoadErrorNamingTheFileAndPathAndTheSceneStays) {
    const BadSetting& c = GetParam();
    // A known scene is loaded first, so the checks at the end can tell whether the failed load
    // replaced it.
    eng->load_scene_json_now(Json::parse(R"({"objects": [{"name": "Before"}]})"));
    // Apart from the navigation settings this scene is valid and has walkable ground, so a
    // rejection can come only from the setting under test, and wrongly accepted settings could
    // lead to a bake.
    Json scene = {
        {"settings", {{"navigation", c.navigation}}},
        {"objects",
         Json::array({{{"name", "Ground"},
                       {"position", {0, -0.5, 0}},
                       {"components",
                        Json::array({{{"type", "BoxCollider"}, {"size", {20, 1, 20}}, {"nav_role", "walkable"}}})}}})}};
    try {
        eng->load_scene_json_now(scene, "arena.json");
        ADD_FAILURE() << "accepted " << c.navigation.dump();
    } catch (const SceneLoadError& e) {
        // The path is joined straight on, giving for example "arena.json:
        // /settings/navigation/cell_size". When the whole value is wrong there is no field to
        // name, so that case carries the message text instead.
        EXPECT_NE(std::string(e.what()).find(std::string("arena.json: /settings/navigation") + c.path),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(eng->find_by_name("Before")) << "the current scene must stay";
    EXPECT_FALSE(nav->has_navmesh());
}

// Several values sit just past a limit, such as a slope of 91 or quality 4, where "high" is 3. The
// misspelt cell_sise is deliberate and stands beside a valid radius, so it must be the unknown key
// that is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadNavigationSetting,
    ::testing::Values(BadSetting{"CellSizeWithoutCells", {{"cell_size", 1000}}, "/cell_size"},
                      BadSetting{"ZeroCellSize", {{"cell_size", 0}}, "/cell_size"},
                      BadSetting{"CellHeightNegative", {{"cell_height", -0.2}}, "/cell_height"},
                      BadSetting{"RadiusAsText", {{"agent_radius", "big"}}, "/agent_radius"},
                      BadSetting{"HeightNegative", {{"agent_height", -1}}, "/agent_height"},
                      BadSetting{"ClimbHuge", {{"agent_climb", 1e6}}, "/agent_climb"},
                      BadSetting{"SlopeBeyondUpright", {{"agent_max_slope", 91}}, "/agent_max_slope"},
                      BadSetting{"NeighbourRangeTooShort", {{"neighbour_range", 1}}, "/neighbour_range"},
                      BadSetting{"NoReplans", {{"replans_per_frame", 0}}, "/replans_per_frame"},
                      BadSetting{"HalfAReplan", {{"replans_per_frame", 2.5}}, "/replans_per_frame"},
                      BadSetting{"UnknownQuality", {{"avoidance_quality", "best"}}, "/avoidance_quality"},
                      BadSetting{"QualityBeyondHigh", {{"avoidance_quality", 4}}, "/avoidance_quality"},
                      BadSetting{"UnknownSetting", {{"agent_radius", 1}, {"cell_sise", 0.3}}, "/cell_sise"},
                      BadSetting{"NotAnObject", Json(3), ": expected an object"}),
    [](const auto& i) { return std::string(i.param.name); });

TEST_F(NavTest, GoodSettingsAreReadWithTheirNamesAndBadAgentSettingsFailAtTheirPath) {
    Json n = {{"agent_radius", 1.3},
              {"cell_size", 0.4},
              {"avoidance_quality", "high"},
              {"neighbour_range", 6},
              {"replans_per_frame", 3}};
    NavSettings s = NavSettings::read({{"navigation", n}}, ParseContext{"arena.json", "/settings"});
    EXPECT_EQ(s.agent_radius, 1.3f);
    EXPECT_EQ(s.cell_size, 0.4f);
    EXPECT_EQ(s.avoidance_quality, 3);
    EXPECT_EQ(s.neighbour_range, 6);
    EXPECT_EQ(s.replans_per_frame, 3);
    // Quality may also be given as a number, and a setting left out keeps the default from
    // NavSettings.
    EXPECT_EQ(NavSettings::read({{"navigation", {{"avoidance_quality", 1}}}}, ParseContext{"a", ""}).avoidance_quality,
              1);
    EXPECT_EQ(NavSettings::read(Json::object(), ParseContext{"a", ""}).cell_size, NavSettings{}.cell_size);

    for (auto [field, value] :
         {std::pair<const char*, Json>{"radius", -1}, {"speed", "fast"}, {"angular_speed", 1e5}}) {
        try {
            eng->load_scene_json_now(
                {{"objects", Json::array({{{"name", "Enemy"},
                                           {"components", Json::array({{{"type", "NavAgent"}, {field, value}}})}}})}},
                "arena.json");
            ADD_FAILURE() << field << " accepted";
        } catch (const SceneLoadError& e) {
            // Agent settings fail at the component that holds them, counted from 0, as in
            // /objects/0/components/0/speed.
            EXPECT_NE(std::string(e.what()).find(std::string("arena.json: /objects/0/components/0/") + field),
                      std::string::npos)
                << e.what();
        }
    }
}

TEST_F(NavTest, BakingCellsWiderThanTheSceneFailsCleanly) {
    ground(20);
    NavSettings s = settings();
    s.cell_size = 1000;  // from code, where no scene file is checked
    EXPECT_FALSE(nav->bake(s));
    EXPECT_TRUE(logsink::contains("Navigation: cells of 1000 units make a grid of"));
    EXPECT_FALSE(nav->has_navmesh());
    // A failed bake must leave nothing behind that spoils the next one.
    EXPECT_TRUE(nav->bake(settings())) << "and a good bake after it works";
}

// ---------------------------------------------------------------- a pack
// Tank-sized agents with their hull colliders, as the enemy templates make them.
class Pack : public NavTest {
public:
    std::vector<NavAgent*> tanks;
    // The hull is 3 long, so its ends reach 1.5 from the middle while the avoidance radius is 1.2.
    // Keeping the circles apart is therefore not enough to keep the hulls apart.
    NavAgent& tank(const std::string& name, Vec3 at) {
        NavAgent& a = agent(name, at, 0.5f);
        a.radius = 1.2f;
        a.angular_speed = 160;
        auto& hull = a.object().add_component<BoxCollider>();
        hull.size = {2.4f, 2.0f, 3.0f};
        hull.center = {0, 1, 0};
        tanks.push_back(&a);
        return a;
    }
    // The deepest overlap between any two tanks' outlines, or between a tank and `other`.
    float deepest_overlap(const SceneObject* other) {
        // Takes the length of the push that would part two outlines, and visits each pair once.
        // The footprints are dereferenced unchecked, so every tank, and other unless it is null,
        // must have one.
        float worst = 0;
        for (size_t i = 0; i < tanks.size(); ++i) {
            auto fi = physics::footprint(tanks[i]->object());
            for (size_t j = i + 1; j < tanks.size(); ++j)
                worst = std::max(worst, glm::length(physics::push_out(*fi, *physics::footprint(tanks[j]->object()))));
            if (other) worst = std::max(worst, glm::length(physics::push_out(*fi, *physics::footprint(*other))));
        }
        return worst;
    }
};

TEST_F(Pack, TanksConvergingOnThePlayerNeverGoIntoOneAnotherNorLiftIt) {
    // The player's hull reaches 1.65 lengthwise and its capsule 1.1, a difference of 0.55, and
    // this bound stays below that.
    const float drive_in_overlap = 0.4f;
    // How many of the 40 end within 15 units of the player. The crowd is chaotic: the same
    // code built by another compiler (the browser build's) puts a tank or two either side of
    // the line, so the bound leaves room for that.
    const int closed_in = 12;
    ground(80);
    NavSettings s = settings();
    s.agent_radius = 1.3f;
    s.cell_size = 0.4f;
    ASSERT_TRUE(nav->bake(s));
    // Made after the bake, so the player leaves no hole in the navmesh. The capsule is 2.2 tall
    // round its middle, so at y 1.1 it just touches the ground; the lift check below relies on
    // that height.
    CharacterController& player = *&[&]() -> CharacterController& {
        SceneObject& p = object("Player", {0, 1.1f, 0});
        auto& cc = p.add_component<CharacterController>();
        cc.radius = 1.1f;
        cc.height = 2.2f;
        cc.center = {0, 0, 0};
        auto& box = p.add_component<BoxCollider>();
        box.size = {2.6f, 1.35f, 3.3f};
        return cc;
    }();
    for (int i = 0; i < 40; ++i) {
        // Forty steps of 0.157 make one full circle, and the radius cycles through 18, 21 and 24
        // so that neighbours do not start in one ring. Tank 10 gets angle 1.57 and radius 21,
        // close to (0, 0, 21).
        float a = i * 0.157f, r = 18 + (i % 3) * 3;
        tank("E" + std::to_string(i), {std::cos(a) * r, 0, std::sin(a) * r}).set_destination({0, 0, 0});
    }
    frames(1);
    for (NavAgent* t : tanks) {
        // The test adds no body itself; it must have appeared on the tank by the end of the first
        // frame.
        auto* body = t->object().get_component<PhysicsBody>();
        ASSERT_TRUE(body) << "an agent's hull moves as a kinematic body";
        EXPECT_TRUE(body->is_kinematic);
    }
    // The pack closes in on the player's tank standing still.
    float worst = 0;
    for (int f = 0; f < 60 * 8; ++f) {
        frames(1);
        worst = std::max(worst, deepest_overlap(&player.object()));
    }
    EXPECT_LT(worst, 0.05f) << "tanks went into one another or into the player's";
    // Then the player drives into it and round it: tanks make way, and it is never lifted.
    // Its hull is wider than the capsule it drives with, so tanks pressed between it and the
    // pack may give way late, by less than that difference.
    worst = 0;
    for (int f = 0; f < 60 * 6; ++f) {
        // Five units a second, given as the step for one frame. The heading turns by 0.01 a frame,
        // so in 360 frames the player drives a curve of a little more than half a circle.
        player.move(Vec3(std::cos(f * 0.01f), 0, std::sin(f * 0.01f)) * (5.0f / 60));
        frames(1);
        worst = std::max(worst, deepest_overlap(&player.object()));
        ASSERT_NEAR(player.object().position().y, 1.1f, 0.05f) << "the player's tank was lifted in frame " << f;
    }
    EXPECT_LT(worst, drive_in_overlap);
    int near = 0;
    for (NavAgent* t : tanks) near += distance(t->object().position(), player.object().position()) < 15;
    EXPECT_GE(near, closed_in) << "the pack did not close in";
}

TEST_F(Pack, AFullReplanWaitsItsTurnSoNoFrameReplansTheWholeCrowd) {
    ground(80);
    NavSettings s = settings();
    s.agent_radius = 1.3f;
    s.cell_size = 0.4f;
    s.replans_per_frame = 4;
    ASSERT_TRUE(nav->bake(s));
    // Rows of ten, 6 units apart: tank 37 is column 7 of row 3, at x 12, z -12.
    for (int i = 0; i < 60; ++i) tank("E" + std::to_string(i), {-30.0f + (i % 10) * 6, 0, -30.0f + (i / 10) * 6});
    Vec3 goal(0, 0, 35);
    for (NavAgent* t : tanks) t->set_destination(goal);
    frames(2);
    // Counted from here, after two frames, so the plans for the first destination stay out of the
    // totals.
    uint64_t before = nav->full_plans(), most = 0;
    // The target creeps, as the player's tank does: every agent's plan falls behind at once.
    for (int f = 0; f < 120; ++f) {
        goal.x += 5.0f / 60;
        for (NavAgent* t : tanks) t->set_destination(goal);
        // Read after the destinations are set, so the difference covers just the plans made inside
        // the frame, which is what the limit of 4 governs. At that rate 60 tanks need at least 15
        // frames for one round.
        uint64_t was = nav->full_plans();
        frames(1);
        most = std::max(most, nav->full_plans() - was);
    }
    EXPECT_LE(most, 4u);
    EXPECT_GE(nav->full_plans() - before, 60u) << "every agent got its turn";
    // A tank waiting for its turn must keep its older path rather than stand without one.
    for (NavAgent* t : tanks) EXPECT_TRUE(t->has_path());
}

}  // namespace
