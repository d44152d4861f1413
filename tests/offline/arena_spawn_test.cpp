/*
 * Runs the arena generator, the timed enemy spawner and the enemy gun frame by frame, then loads
 * map 6 to see the arena work with navigation. The grid tests predict their result: they seed the
 * engine's shared random generator, record the numbers it will give, rewind it to the same seed
 * and compare the built scene with that record. This holds only while nothing else draws between
 * the rewind and the frame that builds the grid. The spawner and gun tests count named objects
 * from frame to frame to find when something was made.
 */
#include <cmath>
#include <map>

#include "offline/Enemy.h"
#include "offline/EnemySpawner.h"
#include "offline/Enemybulletrelease.h"
#include "offline/LevelGenerator.h"
#include "offline/battle_fixture.h"

namespace {

class Arena : public BattleTest {
public:
    void SetUp() override {
        BattleTest::SetUp();
        tpl("Block", R"({"name": "Block"})");
        tpl("Hero", R"({"name": "Hero"})");
    }
    // The draws the generator will see: the engine's shared generator from `seed`.
    std::vector<float> draws(uint32_t seed, int n) {
        eng->seed(seed);
        std::vector<float> v;
        for (int i = 0; i < n; ++i) v.push_back(eng->random_value());
        // Rewinds after recording, so the generator component draws exactly the numbers returned
        // here. With n = 0 the call only sets the seed.
        eng->seed(seed);
        return v;
    }
    SceneObject& generator(int width, int height, Vec3 at = {0, 0, 0}) {
        SceneObject& g = object("Generator", at);
        auto& lg = g.add_component<LevelGenerator>();
        lg.width = width;
        lg.height = height;
        lg.wall = Template::find("Block");
        lg.player = Template::find("Hero");
        return g;
    }
    struct Cell {
        float x, z;
    };
    // Centres of the grid cells in the order of the draws: rows run inside columns, so cell i
    // belongs to draw i. Both bounds are inclusive and the step is 2, which for sizes from 0 up
    // gives (width / 2 + 1) * (height / 2 + 1) cells in whole-number division; 5 x 3 gives 3 * 2 =
    // 6.
    static std::vector<Cell> cells(int width, int height) {
        std::vector<Cell> v;
        for (int col = 0; col <= width; col += 2)
            for (int row = 0; row <= height; row += 2)
                v.push_back({float(col) - width * 0.5f, float(row) - height * 0.5f});
        return v;
    }
};

}  // namespace

// Walks the grid column by column with one draw per cell: a wall above 0.7, the player in the
// first cell left free. Centred on the origin wherever the generator stands; walls under the
// generator, the player at the top of the scene.
TEST_F(Arena, GridOfCellsTwoApartCentredOnTheOrigin) {
    struct Case {
        int width, height;
        size_t cells;
        uint32_t seed;
    };
    // Even, odd, zero and oblong sizes, each with its own seed. The cell count is written out by
    // hand to check the helper as well: 16 x 4 has 9 columns of 3 rows, 27 cells.
    for (Case c : {Case{10, 10, 36, 1}, {5, 5, 9, 2}, {5, 3, 6, 3}, {0, 0, 1, 4}, {16, 4, 27, 5}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        eng->clear_scene();
        auto expected_cells = cells(c.width, c.height);
        ASSERT_EQ(expected_cells.size(), c.cells);
        auto d = draws(c.seed, int(c.cells) + 1);
        SceneObject& g = generator(c.width, c.height, {7, 3, -9});
        frames(1);
        auto walls = all_named("Block");
        auto heroes = all_named("Hero");
        size_t w = 0;
        bool placed = false;
        for (size_t i = 0; i < c.cells; ++i) {
            Vec3 at(expected_cells[i].x, 0, expected_cells[i].z);
            // A draw of exactly 0.7 leaves the cell free. Walls are matched by their order in the
            // engine's object list, so the w-th wall must belong to the w-th draw above 0.7, and
            // the size is asserted before indexing.
            if (d[i] > 0.7f) {
                ASSERT_LT(w, walls.size());
                EXPECT_EQ(walls[w]->position(), Vec3(at.x, 1, at.z)) << "wall " << w;
                EXPECT_EQ(walls[w]->parent(), &g);
                ++w;
            } else if (!placed) {
                ASSERT_EQ(heroes.size(), 1u);
                EXPECT_EQ(heroes[0]->position(), Vec3(at.x, 1.25f, at.z));
                EXPECT_EQ(heroes[0]->parent(), nullptr);
                placed = true;
            }
        }
        EXPECT_EQ(w, walls.size());
        EXPECT_EQ(heroes.size(), placed ? 1u : 0u);
        // One draw for every cell, also after the player stands: the next draw is the one after.
        EXPECT_EQ(eng->random_value(), d[c.cells]);
    }
}

TEST_F(Arena, OddWidthStopsShortOfTheExtent) {
    auto cs = cells(5, 0);
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[0].x, -2.5f);
    EXPECT_EQ(cs[1].x, -0.5f);
    EXPECT_EQ(cs[2].x, 1.5f);
    // With a seed whose three draws are all at most 0.7: the player in the first cell, no wall.
    uint32_t seed = 1;
    for (; seed < 1000; ++seed) {
        auto d = draws(seed, 3);
        if (d[0] <= 0.7f && d[1] <= 0.7f && d[2] <= 0.7f) break;
    }
    draws(seed, 0);
    generator(5, 0);
    frames(1);
    ASSERT_EQ(count_named("Hero"), 1);
    EXPECT_EQ(all_named("Hero")[0]->position(), Vec3(-2.5f, 1.25f, 0));
    EXPECT_EQ(count_named("Block"), 0);
}

TEST_F(Arena, ZeroSizeIsOneCellAtTheOriginEitherWallOrPlayer) {
    bool saw_wall = false, saw_player = false;
    for (uint32_t seed = 1; seed < 40 && !(saw_wall && saw_player); ++seed) {
        eng->clear_scene();
        float d = draws(seed, 1)[0];
        generator(0, 0);
        frames(1);
        if (d > 0.7f) {
            saw_wall = true;
            ASSERT_EQ(count_named("Block"), 1);
            EXPECT_EQ(all_named("Block")[0]->position(), Vec3(0, 1, 0));
            EXPECT_EQ(count_named("Hero"), 0) << "every cell a wall: no player, nothing reported";
        } else {
            saw_player = true;
            ASSERT_EQ(count_named("Hero"), 1);
            EXPECT_EQ(all_named("Hero")[0]->position(), Vec3(0, 1.25f, 0));
        }
    }
    EXPECT_TRUE(saw_wall && saw_player);
}

TEST_F(Arena, NegativeWidthDoesNothingAndNegativeHeightHasNoRows) {
    float first = draws(9, 1)[0];
    generator(-2, 10);
    frames(1);
    EXPECT_EQ(count_named("Block") + count_named("Hero"), 0);
    EXPECT_EQ(eng->random_value(), first) << "no draw was made";
    eng->clear_scene();
    first = draws(9, 1)[0];
    generator(10, -1);
    frames(1);
    EXPECT_EQ(count_named("Block") + count_named("Hero"), 0);
    EXPECT_EQ(eng->random_value(), first);
}

// ------------------------------------------------------------------ enemy spawner and gun
namespace {
// The three kinds differ only in their last letter, which one test turns into an index. Round has
// a body without gravity, so its velocity after firing can be compared with the muzzle direction.
class Spawning : public BattleTest {
public:
    void SetUp() override {
        BattleTest::SetUp();
        for (const char* n : {"KindA", "KindB", "KindC"}) tpl(n, std::string(R"({"name": ")") + n + R"("})");
        tpl("Round", R"({"name": "Round", "components": [{"type": "SphereCollider", "radius": 0.1},
            {"type": "PhysicsBody", "use_gravity": false}]})");
    }
    EnemySpawner& spawner(float fulltime, std::vector<std::string> kinds, Vec3 at = {4, 0, 6}) {
        SceneObject& s = object("Spawner", at);
        // Turned by 70 degrees, so an enemy that took over the spawner's rotation would fail the
        // check for an unrotated one.
        s.local_rotation = euler_degrees({0, 70, 0});
        auto& sp = s.add_component<EnemySpawner>();
        sp.fulltime = fulltime;
        for (auto& k : kinds) sp.enemy.push_back(Template::find(k));
        return sp;
    }
    int spawned() const { return count_named("KindA") + count_named("KindB") + count_named("KindC"); }
};
}  // namespace

// The countdown of 5 s takes 300 frames at 60 a second, and the spawn comes in a frame after it.
// With gaps of 301 or 302, 1000 frames hold spawns near 1, 302, 603 and 904.
TEST_F(Spawning, FirstEnemyAtOnceThenOneEveryFulltimeRoundedUpPlusOneFrame) {
    spawner(5.0f, {"KindA"});
    std::vector<int> at;
    for (int i = 1; i <= 1000; ++i) {
        int before = spawned();
        frames(1);
        if (spawned() > before) at.push_back(i);
    }
    ASSERT_GE(at.size(), 3u);
    EXPECT_EQ(at[0], 1);
    for (size_t i = 1; i < at.size(); ++i) {
        EXPECT_GE(at[i] - at[i - 1], 301) << "300 frames of countdown plus the frame that spawns";
        EXPECT_LE(at[i] - at[i - 1], 302);
    }
    SceneObject* e = all_named("KindA").front();
    EXPECT_EQ(e->position(), Vec3(4, 0, 6));
    EXPECT_EQ(e->rotation(), identity_rotation());
}

TEST_F(Spawning, EachTemplateEquallyLikelyAndIndependentOfTheLastOne) {
    spawner(0, {"KindA", "KindB", "KindC"});  // one spawn a frame
    std::vector<int> seq;
    // Remembers objects by address, so each spawn enters the sequence once. This relies on the
    // spawned objects staying alive, as a freed address could be used again.
    std::map<SceneObject*, bool> seen;
    for (int i = 0; i < 3000; ++i) {
        frames(1);
        for (auto& o : eng->objects())
            if (!seen.count(o.get()) && o->name.rfind("Kind", 0) == 0) {
                seen[o.get()] = true;
                seq.push_back(o->name.back() - 'A');
            }
    }
    ASSERT_EQ(seq.size(), 3000u);
    double counts[3] = {0, 0, 0}, pairs[3][3] = {};
    for (size_t i = 0; i < seq.size(); ++i) {
        counts[seq[i]] += 1;
        if (i) pairs[seq[i - 1]][seq[i]] += 1;
    }
    double chi = 0;
    // Sum of squared deviations from the expected 1000, each divided by 1000. Counts of 1050, 980
    // and 970 give 2.5 + 0.4 + 0.9 = 3.8, well below the limit.
    for (double c : counts) chi += (c - 1000) * (c - 1000) / 1000;
    EXPECT_LT(chi, 13.8) << "uniform (2 degrees of freedom, p = 0.001)";
    double chi_pairs = 0, e = 2999.0 / 9;
    for (auto& row : pairs)
        for (double c : row) chi_pairs += (c - e) * (c - e) / e;
    EXPECT_LT(chi_pairs, 26.1) << "no dependence on the previous choice (8 degrees of freedom)";
}

TEST_F(Spawning, StoppedTimeLetsADueSpawnHappenOnceThenNoMore) {
    spawner(1.0f, {"KindA"});
    // The first spawn is due from the start, so it comes even with time stopped; its new countdown
    // then stands still.
    set_time_scale(0);
    frames(200);
    EXPECT_EQ(spawned(), 1);
    set_time_scale(1);
    // 60 frames of countdown, the frame that spawns and one for rounding; too few for a third
    // enemy.
    frames(62);
    EXPECT_EQ(spawned(), 2);
}

TEST_F(Spawning, EnemyGunFiresEveryFulltimeAtAHundredAlongItsMuzzleWhileTheSharedFlagIsUp) {
    SceneObject& muzzle = object("Muzzle", {0, 1.3f, 0});
    muzzle.local_rotation = euler_degrees({0, -35, 0});
    auto& gun = muzzle.add_component<Enemybulletrelease>();
    gun.enemyBullet = Template::find("Round");
    gun.fulltime = 2.0f;
    // No enemy brain runs in this scene, so the test sets the static flag itself. It is shared by
    // the whole program and keeps its value until something writes it.
    Enemy::readyToFire = false;
    frames(300);
    EXPECT_EQ(count_named("Round"), 0) << "the flag is down";
    Enemy::readyToFire = true;  // the countdown went far below 0 meanwhile: fires at once
    frames(1);
    ASSERT_EQ(count_named("Round"), 1);
    SceneObject* b = all_named("Round")[0];
    EXPECT_EQ(b->position(), muzzle.position());
    frames(1);
    EXPECT_LT(glm::length(b->get_component<PhysicsBody>()->velocity() - muzzle.forward() * 100.0f), 1e-3f);
    // The 0 stands for the shot already fired. One more frame has run since then, so the first gap
    // comes out one frame short, which the tolerance of 1 still admits.
    std::vector<int> at{0};
    for (int i = 1; i <= 500; ++i) {
        int before = count_named("Round");
        frames(1);
        if (count_named("Round") > before) at.push_back(i);
    }
    ASSERT_GE(at.size(), 4u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(at[i] - at[i - 1], 121, 1) << "about every 2 s";
    Enemy::readyToFire = false;
    int n = count_named("Round");
    frames(300);
    EXPECT_EQ(count_named("Round"), n);
}

// A spawner with no templates and a gun with no shell make nothing and keep the game going.
TEST_F(Spawning, ASpawnerWithoutTemplatesAndAGunWithoutAShellMakeNothing) {
    spawner(0, {});
    auto& gun = object("Muzzle", {0, 1.3f, 0}).add_component<Enemybulletrelease>();
    gun.fulltime = 0.1f;
    Enemy::readyToFire = true;
    size_t before = eng->objects().size();
    frames(30);
    EXPECT_EQ(eng->objects().size(), before);
}

// ------------------------------------------------------------------ map 6
#include "platform/navigation/navigation.h"

namespace {
class Map6 : public BattleTest {
public:
    Navigation* nav = nullptr;
    void add_systems() override {
        BattleTest::add_systems();
        nav = &eng->add_system<Navigation>();
    }
};
}  // namespace

TEST_F(Map6, TheArenaStandsTheTankInTheFirstFreeCellAndTheEnemiesFindTheirWayRoundTheWalls) {
    eng->seed(11);
    eng->load_scene_now(6);
    int polygons_before = nav->polygon_count();
    frames(1);
    SceneObject* arena = eng->find_path("/Arena");
    auto walls = all_named("ArenaWall");
    // 19 x 19 cells with a wall above 0.7 make about 108 walls, so 50 is a wide lower limit.
    ASSERT_GT(walls.size(), 50u);
    for (auto* w : walls) EXPECT_EQ(w->parent(), arena);
    // The first cell of the scan without a wall holds the spawn point, and the tank on it.
    bool found = false;
    Vec3 cell;
    for (int col = 0; col <= 36 && !found; col += 2)
        for (int row = 0; row <= 36 && !found; row += 2) {
            // The cell counts as free until a wall with the same x and z turns up. Comparing
            // floats with == works since the coordinates are small whole numbers. Both loop
            // conditions test found, so cell keeps the first free place: with a wall at (-18, -18)
            // the scan goes on to (-18, -16).
            cell = Vec3(col - 18.0f, 0, row - 18.0f);
            found = true;
            for (auto* w : walls) found = found && !(w->position().x == cell.x && w->position().z == cell.z);
        }
    ASSERT_TRUE(found);
    SceneObject* tank = eng->find_with_tag("Player");
    EXPECT_EQ(tank->name, "PlayerTank_BaseTank");
    EXPECT_EQ(tank->position().x, cell.x);
    EXPECT_EQ(tank->position().z, cell.z);
    EXPECT_EQ(tank->parent(), nullptr);
    auto spawn = all_named("ArenaPlayerSpawn");
    ASSERT_EQ(spawn.size(), 1u);
    EXPECT_EQ(spawn[0]->position(), Vec3(cell.x, 1.25f, cell.z));
    // On the floor: the fall check's cast reports less than 2.
    auto hit = physics::sphere_cast(tank->position(), 1.1f, {0, -1, 0}, kUnlimited, 0, tank);
    ASSERT_TRUE(hit);
    EXPECT_LT(hit->distance, 2.0f);
    EXPECT_GT(hit->distance, 1.8f);
    // The navmesh was baked again round the walls, and the first enemies plan paths.
    EXPECT_NE(nav->polygon_count(), polygons_before);
    frames(30);
    int planned = 0;
    for (SceneObject* e : eng->find_all_with_tag("Enemy"))
        if (auto* a = e->get_component<NavAgent>()) planned += a->has_path();
    EXPECT_GE(planned, 3);
}
