#include "offline/Enemy.h"

#include "offline/Enemybulletrelease.h"
#include "offline/battle_fixture.h"
#include "platform/navigation/navigation.h"

namespace {

class EnemyBrain : public BattleTest {
public:
    Navigation* nav = nullptr;
    void add_systems() override {
        BattleTest::add_systems();
        nav = &eng->add_system<Navigation>();
    }
    void SetUp() override {
        BattleTest::SetUp();
        ground().get_component<BoxCollider>()->nav_role = 1;  // walkable
        NavSettings s;
        s.cell_size = 0.4f;
        ASSERT_TRUE(nav->bake(s));
    }
    SceneObject& player(Vec3 at) {
        SceneObject& p = object("PlayerTank", at);
        p.tag = "Player";
        return p;
    }
    // An enemy at `at` with its agent, its turret 1.2 up and range 15.
    Enemy& enemy(Vec3 at, const std::string& name = "Enemy") {
        SceneObject& e = object(name, at);
        e.tag = "Enemy";
        auto& agent = e.add_component<NavAgent>();
        agent.speed = 0;  // stays where it is: the tests look at what it asks for
        SceneObject& turret = object("Turret", {0, 1.2f, 0}, &e);
        auto& brain = e.add_component<Enemy>();
        brain.range = 15;
        brain.agent = agent.ref<NavAgent>();
        brain.enemyGun = turret.ref();
        return brain;
    }
};

// Reads the shared flag in its own per-frame update, as an enemy gun does.
class FlagReader : public Component {
public:
    std::vector<bool> seen;
    void on_update() override { seen.push_back(Enemy::readyToFire); }
};

}  // namespace

TEST_F(EnemyBrain, OutOfRangeTheDestinationFollowsThePlayerAndTheFlagIsDown) {
    SceneObject& p = player({0, 0, 30});
    Enemy& e = enemy({0, 0, 0});
    frames(1);
    NavAgent* agent = e.agent.get();
    for (Vec3 at : {Vec3(5, 0, 30), Vec3(-20, 0, 25), Vec3(30, 0, -10)}) {
        p.set_position(at);
        frames(1);
        EXPECT_EQ(agent->destination(), at);
        EXPECT_FALSE(Enemy::readyToFire);
    }
}

TEST_F(EnemyBrain, AtExactlyItsRangeTheFlagIsUpAndTheDestinationStays) {
    SceneObject& p = player({0, 0, 40});
    Enemy& e = enemy({0, 0, 0});
    frames(1);
    Vec3 last_out = e.agent->destination();
    ASSERT_EQ(last_out, Vec3(0, 0, 40));
    p.set_position({15, 0, 0});  // exactly 15
    frames(1);
    EXPECT_TRUE(Enemy::readyToFire);
    EXPECT_EQ(e.agent->destination(), last_out) << "not refreshed in range";
    p.set_position({9, 0, -12});  // 15 again, elsewhere
    frames(1);
    EXPECT_TRUE(Enemy::readyToFire);
    EXPECT_EQ(e.agent->destination(), last_out);
    p.set_position({15.01f, 0, 0});
    frames(1);
    EXPECT_FALSE(Enemy::readyToFire);
    EXPECT_EQ(e.agent->destination(), Vec3(15.01f, 0, 0));
}

TEST_F(EnemyBrain, TheTurretAimsLevelAtThePlayerWhateverTheHeightDifference) {
    SceneObject& p = player({10, 8, 10});
    Enemy& e = enemy({0, 0, 0});
    SceneObject* turret = e.enemyGun.get();
    for (Vec3 at : {Vec3(10, 8, 10), Vec3(-6, -5, 2), Vec3(0, 30, -40)}) {
        p.set_position(at);
        frames(1);
        Vec3 want = glm::normalize(Vec3(at.x, 0, at.z));
        EXPECT_NEAR(glm::dot(turret->forward(), want), 1, 1e-5f);
        EXPECT_NEAR(turret->forward().y, 0, 1e-6f) << "level";
    }
}

TEST_F(EnemyBrain, WithoutAPlayerOrAfterItsDestructionTheFlagIsLoweredEveryFrame) {
    // Made before any tank exists: finds none, and never moves, aims or raises the flag.
    Enemy& early = enemy({0, 0, 0}, "Early");
    frames(1);
    SceneObject& p = player({3, 0, 0});
    Quat aim = early.enemyGun->rotation();
    Enemy::readyToFire = true;
    frames(1);
    EXPECT_FALSE(Enemy::readyToFire);
    EXPECT_EQ(early.enemyGun->rotation(), aim);
    EXPECT_FALSE(early.agent->has_path());

    Enemy& late = enemy({6, 0, 0}, "Late");
    frames(2);
    EXPECT_EQ(late.agent->destination(), Vec3(0, 0, 0)) << "in range from the start: no destination yet";
    destroy(&p);
    frames(1);
    for (int i = 0; i < 5; ++i) {
        Enemy::readyToFire = true;
        frames(1);
        EXPECT_FALSE(Enemy::readyToFire);
    }
}

// The flag belongs to no enemy: a gun reads what the brains before it in the frame left.
TEST_F(EnemyBrain, OneSharedFlagLastWrittenByTheBrainThatRanLast) {
    player({0, 0, 0});
    struct Case {
        bool near_first;
        bool seen;
    };
    for (Case c : {Case{true, false}, {false, true}}) {
        SCOPED_TRACE(c.near_first ? "near brain first" : "far brain first");
        for (auto& o : std::vector<SceneObject*>{eng->find_by_name("Near"), eng->find_by_name("Far"),
                                                 eng->find_by_name("Reader")})
            if (o) eng->destroy(o);
        frames(1);
        if (c.near_first) {
            enemy({5, 0, 0}, "Near");
            enemy({40, 0, 0}, "Far");
        } else {
            enemy({40, 0, 0}, "Far");
            enemy({5, 0, 0}, "Near");
        }
        auto& reader = object("Reader", {0, 0, 0}).add_component<FlagReader>();
        frames(3);
        ASSERT_FALSE(reader.seen.empty());
        EXPECT_EQ(reader.seen.back(), c.seen);
    }
}

// Each gun fires by its own tank's brain: with one enemy in range and one out, only the near
// one's gun fires, whichever brain runs last and leaves the shared flag behind.
TEST_F(EnemyBrain, EachGunFiresByItsOwnTanksRangeWhateverTheUpdateOrder) {
    tpl("NearRound", R"({"name": "NearRound"})");
    tpl("FarRound", R"({"name": "FarRound"})");
    auto armed = [&](Vec3 at, const std::string& name, const char* round) -> Enemy& {
        Enemy& e = enemy(at, name);
        SceneObject& muzzle = object("Muzzle", {0, 0, 1}, e.enemyGun.get());
        auto& gun = muzzle.add_component<Enemybulletrelease>();
        gun.enemyBullet = Template::find(round);
        gun.fulltime = 0.5f;
        return e;
    };
    player({0, 0, 0});
    struct Case {
        bool near_first;
        bool flag_left;
    };
    for (Case c : {Case{true, false}, {false, true}}) {
        SCOPED_TRACE(c.near_first ? "near enemy updates first" : "far enemy updates first");
        for (const char* n : {"Near", "Far", "NearRound", "FarRound"})
            for (SceneObject* o : all_named(n)) eng->destroy(o);
        frames(1);
        if (c.near_first) {
            armed({5, 0, 0}, "Near", "NearRound");
            armed({40, 0, 0}, "Far", "FarRound");
        } else {
            armed({40, 0, 0}, "Far", "FarRound");
            armed({5, 0, 0}, "Near", "NearRound");
        }
        frames(90);  // 1.5 s: the near gun fires at once, then every half second
        EXPECT_EQ(Enemy::readyToFire, c.flag_left) << "the shared flag is still written, by the last brain";
        EXPECT_GE(count_named("NearRound"), 3);
        EXPECT_EQ(count_named("FarRound"), 0);
    }
}
