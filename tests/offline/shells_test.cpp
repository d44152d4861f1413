/*
 * Fires player shells and enemy bullets at simple boxes and checks the whole chain from contact to
 * damage, impact effect, destruction and payout. Templates made in SetUp() supply the shells and
 * effects; the helpers build tagged targets and launch shells at them, and the tests step frames
 * until a Ref reports its object gone. Destroyed objects stay until the end of the frame, which
 * several tests depend on. Scores and recorded health are static, so they outlive clear_scene()
 * and are reset or compared by difference.
 */
#include "offline/EnemyBullet.h"
#include "offline/Health.h"
#include "offline/PlayerHealth.h"
#include "offline/Projectile.h"
#include "offline/ScoreKeeperOffline.h"
#include "offline/battle_fixture.h"
#include "offline/ps.h"

namespace {

// Records, when an effect appears, the health that the target then had: this tells whether
// the effect came before or after the damage.
class HealthWitness : public Component {
public:
    // Static because the effect objects come and go with the scene; a test that runs several
    // rounds must clear it between them.
    static inline std::vector<float> seen;
    // Adds one entry for each kind of target present, the enemy's first. Tests that read the list
    // keep a single target in the scene, so one impact gives one entry.
    void on_create() override {
        if (auto* e = find_with_tag("Enemy"))
            if (auto* h = e->get_component<Health>()) seen.push_back(h->health);
        if (auto* p = find_with_tag("Player"))
            if (auto* h = p->get_component<PlayerHealth>()) seen.push_back(h->health);
    }
};
// Registered without any fields, so that the Impact template can name this type in its JSON.
REGISTER_COMPONENT(HealthWitness, type) {}

class Shells : public BattleTest {
public:
    void SetUp() override {
        BattleTest::SetUp();
        tpl("Impact", R"({"name": "Impact", "components": [{"type": "HealthWitness"}]})");
        tpl("Wreck", R"({"name": "Wreck"})");
        // Launched at 100 units per second, a shell covers about 1.7 units in a frame, close to
        // the 2-unit depth of the targets; continuous collision keeps it from stepping past the
        // contact. Shot and Bullet differ only in their last component and its damage, 10 against
        // 15.
        tpl("Shot",
            R"({"name": "Shot", "layer": "Ignore Raycast", "components": [{"type": "SphereCollider", "radius": 0.15},
            {"type": "PhysicsBody", "mass": 0.2, "use_gravity": false, "continuous": true},
            {"type": "Projectile", "damage": 10, "range": 50, "ps": "Impact"}]})");
        tpl("Bullet",
            R"({"name": "Bullet", "layer": "Ignore Raycast", "components": [{"type": "SphereCollider", "radius": 0.15},
            {"type": "PhysicsBody", "mass": 0.2, "use_gravity": false, "continuous": true},
            {"type": "EnemyBullet", "damage": 15, "range": 50, "ps": "Impact"}]})");
    }
    // The default health of 20 takes two shots of 10. damage_class goes into Health's damage
    // field, which here selects the score paid for the enemy, not the harm it does.
    SceneObject& enemy(Vec3 at, float start_health = 20, float damage_class = 10) {
        SceneObject& e = box("Enemy", at, {2, 2, 2});
        e.tag = "Enemy";
        auto& h = e.add_component<Health>();
        h.startHealth = start_health;
        h.damage = damage_class;
        h.bps = Template::find("Wreck");
        h.healthbar = object("Bar", {0, 0, 0}, &e).add_component<Image>().ref<Image>();
        return e;
    }
    SceneObject& player(Vec3 at, float start_health = 100) {
        SceneObject& p = box("PlayerTank", at, {2, 2, 2});
        p.tag = "Player";
        p.add_component<PlayerHealth>().startHealth = start_health;
        return p;
    }
    // Launches a shell from `from` towards +X at 100 units per second, as the guns do.
    SceneObject* fire(const char* what, Vec3 from, Vec3 dir = {1, 0, 0}) {
        SceneObject* s = instantiate(Template::find(what), from, look_rotation(dir));
        s->get_component<PhysicsBody>()->set_velocity(dir * 100.0f);
        return s;
    }
};

}  // namespace

// Who takes damage from what: only player shells hurt enemies, only enemy bullets the player;
// every hit leaves the impact effect and removes the shell.
TEST_F(Shells, EachShellDamagesOnlyItsOwnTargetTagAndGoesOnFirstContact) {
    struct Case {
        const char* shell;
        const char* target;
        bool damaged;
    };
    for (Case c : {Case{"Shot", "Enemy", true},
                   {"Shot", "Player", false},
                   {"Shot", "Wall", false},
                   {"Bullet", "Player", true},
                   {"Bullet", "Enemy", false},
                   {"Bullet", "Wall", false}}) {
        SCOPED_TRACE(std::string(c.shell) + " at " + c.target);
        eng->clear_scene();
        HealthWitness::seen.clear();
        SceneObject* target;
        if (std::string(c.target) == "Enemy") target = &enemy({10, 0, 0});
        else if (std::string(c.target) == "Player") target = &player({10, 0, 0});
        else target = &box("Wall", {10, 0, 0}, {2, 2, 2});
        // A Ref turns false once its object is destroyed, whereas a plain pointer would be left
        // dangling.
        Ref<SceneObject> shell = fire(c.shell, {0, 0, 0})->ref();
        // The shell travels 8.85 units to its contact, about 6 frames, so 30 leaves ample room.
        int n = frames_until([&] { return !shell; }, 30);
        EXPECT_LT(n, 30) << "removed on its first contact";
        EXPECT_EQ(count_named("Impact"), 1);
        // A matching hit leaves 20 - 10 = 10 on the enemy or 100 - 15 = 85 on the player; a shell
        // of the wrong kind leaves the health whole.
        if (auto* h = target->get_component<Health>()) { EXPECT_EQ(h->health, c.damaged ? 10 : 20); }
        if (auto* h = target->get_component<PlayerHealth>()) { EXPECT_EQ(h->health, c.damaged ? 85 : 100); }
        auto* impact = all_named("Impact").front();
        // The box's near face is at 10 - 1 = 9, and the shell's centre is one radius of 0.15 short
        // of it at contact. The tolerance allows for the step in which the contact is found.
        EXPECT_NEAR(impact->position().x, 10 - 1 - 0.15f, 0.3f) << "where the shell hit";
    }
}

TEST_F(Shells, ThePlayerShellsEffectComesBeforeTheDamageTheEnemyBulletsAfter) {
    enemy({10, 0, 0});
    fire("Shot", {0, 0, 0});
    frames(10);
    ASSERT_EQ(HealthWitness::seen.size(), 1u);
    EXPECT_EQ(HealthWitness::seen[0], 20) << "the effect saw the enemy still unhurt";
    eng->clear_scene();
    HealthWitness::seen.clear();
    player({10, 0, 0});
    fire("Bullet", {0, 0, 0});
    frames(10);
    ASSERT_EQ(HealthWitness::seen.size(), 1u);
    EXPECT_EQ(HealthWitness::seen[0], 85) << "the effect saw the damage done";
}

TEST_F(Shells, AShellIsRemovedOnlyWhenStrictlyBeyondItsRange) {
    for (const char* what : {"Shot", "Bullet"}) {
        SCOPED_TRACE(what);
        eng->clear_scene();
        // No physics velocity: the shell is moved by hand to exact distances.
        SceneObject* s = instantiate(Template::find(what), {0, 5, 0}, identity_rotation());
        s->get_component<PhysicsBody>()->is_kinematic = true;
        Ref<SceneObject> shell = s->ref();
        // Without this frame the first move would come before the start position is taken, and the
        // range would be measured from the wrong place.
        frames(1);                    // its start step takes the start position
        s->set_position({50, 5, 0});  // exactly the range
        frames(3);
        ASSERT_TRUE(shell) << "at exactly its range it survives";
        // 30 and 40 along two axes make 50 in a straight line, while the path moved so far is
        // about 95 long; a shell that added up its path would be gone here.
        s->set_position({30, 5, 40});  // 50 in a straight line, not along its path
        frames(1);
        ASSERT_TRUE(shell);
        s->set_position({50.01f, 5, 0});
        frames(1);
        EXPECT_FALSE(shell) << "removed in the first frame beyond it";
        EXPECT_EQ(count_named("Impact"), 0) << "without effect";
    }
}

TEST_F(Shells, EnemyHealthBarHiddenUntilTheFirstHitThenTheSecondHitDestroys) {
    SceneObject& e = enemy({10, 0, 0}, 20, 10);
    Image* bar = e.find_child("Bar")->get_component<Image>();
    frames(1);
    EXPECT_FALSE(bar->enabled()) << "hidden from the start";
    Health* h = e.get_component<Health>();
    h->TakeDamage(10);
    EXPECT_TRUE(bar->enabled());
    // 20 - 10 leaves 10 of 20, so the bar is half full. The call updates it at once, without
    // waiting for a frame.
    EXPECT_FLOAT_EQ(bar->fill_amount, 0.5f);
    frames(1);
    h->TakeDamage(10);
    // The effect appears within the call that brings the health to exactly 0; the enemy itself
    // leaves only with the next frame.
    EXPECT_EQ(count_named("Wreck"), 1) << "the destruction effect";
    EXPECT_EQ(all_named("Wreck").front()->position(), Vec3(10, 0, 0));
    frames(1);
    EXPECT_EQ(eng->find_with_tag("Enemy"), nullptr);
}

TEST_F(Shells, ScoreByDamageClassAndOneExpAndGoldPerEnemy) {
    struct Case {
        float damage_class;
        int score;
    };
    int exp = 0;
    // Only the exact classes 15, 10 and 5 pay 3, 2 and 1 points. Values between or beyond them,
    // such as 7 or 15.5, pay none, yet the enemy still gives its one EXP and one gold.
    for (Case c : {Case{15, 3}, {5, 1}, {10, 2}, {7, 0}, {15.5f, 0}, {0, 0}}) {
        SCOPED_TRACE(c.damage_class);
        // The static score adds up over the cases, so each case checks only its own increase.
        int score_before = ScoreKeeperOffline::score;
        SceneObject& e = enemy({0, 0, 40}, 30, c.damage_class);
        frames(1);
        e.get_component<Health>()->TakeDamage(100);
        frames(1);
        ++exp;
        EXPECT_EQ(ScoreKeeperOffline::score - score_before, c.score);
        EXPECT_EQ(ScoreKeeperOffline::EXPEarned, exp);
        EXPECT_EQ(ScoreKeeperOffline::goldEarned, exp);
    }
}

TEST_F(Shells, PlayerHealthFillsTheHudBarAndExactlyZeroIsDeath) {
    SceneObject& p = player({0, 0, 0}, 30);
    SceneObject& hud = object("HealthBar", {0, 0, 0});
    // The bar is a static reference, so the test supplies its own image in place of the HUD's.
    PlayerHealth::healthBar = hud.add_component<Image>().ref<Image>();
    frames(1);
    Ref<SceneObject> tank = p.ref();
    auto* h = p.get_component<PlayerHealth>();
    h->PlayerTakeDamage(10);
    // 30 - 10 leaves 20 of 30, two thirds; the next hit of 20 then brings the health to exactly 0.
    EXPECT_FLOAT_EQ(PlayerHealth::healthBar->fill_amount, 2.0f / 3);
    EXPECT_FALSE(PlayerHealth::isDead);
    h->PlayerTakeDamage(20);
    EXPECT_FLOAT_EQ(PlayerHealth::healthBar->fill_amount, 0);
    EXPECT_TRUE(PlayerHealth::isDead);
    EXPECT_TRUE(tank) << "removed at the end of the frame";
    frames(1);
    EXPECT_FALSE(tank);
}

TEST_F(Shells, BlastEffectPlaysItsSoundAndGoesHalfASecondLaterButNotWhileTimeStands) {
    tpl("Blast",
        R"({"name": "Blast", "components": [{"type": "AudioSource"}, {"type": "ps", "BlastClip": "sounds/blast.wav"}]})");
    Ref<SceneObject> b = instantiate(Template::find("Blast"), {0, 0, 0}, identity_rotation())->ref();
    frames(1);
    auto* src = b->get_component<AudioSource>();
    EXPECT_EQ(src->play_count(), 1);
    EXPECT_EQ(src->clip.path(), "sounds/blast.wav");
    int n = frames_until([&] { return !b; }, 100);
    EXPECT_NEAR(n * kDt, 0.5f, 2 * kDt);

    Ref<SceneObject> c = instantiate(Template::find("Blast"), {0, 0, 0}, identity_rotation())->ref();
    frames(1);
    set_time_scale(0);
    // 120 frames are two seconds of stepping, four times the delay, so an effect that counted
    // frames instead of game time would be gone.
    frames(120);
    EXPECT_TRUE(c) << "not removed while time stands";
    set_time_scale(1);
    // 32 frames are about 0.53 s, just over the half second, even without the frame that ran
    // before time stopped.
    frames(32);
    EXPECT_FALSE(c);
}

// The impact effect is optional on a player shell: without one the shell still hits and goes.
TEST_F(Shells, APlayerShellWithoutAnImpactEffectStillHitsAndGoes) {
    tpl("BareShot",
        R"({"name": "BareShot", "layer": "Ignore Raycast", "components": [{"type": "SphereCollider", "radius": 0.15},
        {"type": "PhysicsBody", "mass": 0.2, "use_gravity": false, "continuous": true},
        {"type": "Projectile", "damage": 10, "range": 50}]})");
    SceneObject& e = enemy({10, 0, 0});
    box("Wall", {0, 0, 30}, {2, 2, 2});
    Ref<SceneObject> at_enemy = fire("BareShot", {0, 0, 0})->ref();
    Ref<SceneObject> at_wall = fire("BareShot", {0, 0, 20}, {0, 0, 1})->ref();
    // Waits for both shells, so that each kind of contact, with an enemy and with a plain wall,
    // has to remove its shell without an effect.
    frames_until([&] { return !at_enemy && !at_wall; }, 30);
    EXPECT_FALSE(at_enemy);
    EXPECT_FALSE(at_wall);
    EXPECT_EQ(e.get_component<Health>()->health, 10);
    EXPECT_EQ(count_named("Impact"), 0);
}

// An enemy pays out, blasts and goes once, however many hits land in the frame of its
// destruction (the object goes only at the end of the frame): the double-barrel tank's two
// shells of one shot arrive together.
TEST_F(Shells, AnEnemyPaysOutOnceWhenSeveralHitsLandInTheFrameOfItsDestruction) {
    struct Case {
        const char* name;
        float start_health;
        bool real_shells;
    };
    // With 10 health either shell alone is fatal; with 15 the first leaves 5 and the second
    // destroys; by hand, 20 is fatal and 5 more follow in the same frame.
    for (Case c : {Case{"two shells of one shot, each fatal", 10, true},
                   {"two shells, the second fatal", 15, true},
                   {"fatal hit then one more by hand", 20, false}}) {
        SCOPED_TRACE(c.name);
        eng->clear_scene();
        // The checks below expect absolute totals, so the statics start from zero in each case.
        // Class 15 pays 3 points, and a double payout would show as 6.
        ScoreKeeperOffline::score = ScoreKeeperOffline::EXPEarned = ScoreKeeperOffline::goldEarned = 0;
        SceneObject& e = enemy({10, 0, 0}, c.start_health, 15);
        Ref<SceneObject> target = e.ref();
        frames(1);
        if (c.real_shells) {
            // Side by side, as the two muzzles fire: both reach the enemy in the same step.
            fire("Shot", {0, 0, -0.4f});
            fire("Shot", {0, 0, 0.4f});
            frames_until([&] { return !target; }, 30);
            // The enemy is still in the scene when the second shell touches it, so that shell hits
            // and leaves its effect even if the first was already fatal.
            EXPECT_EQ(count_named("Impact"), 2) << "each shell still leaves its impact";
        } else {
            Health* h = e.get_component<Health>();
            h->TakeDamage(20);
            h->TakeDamage(5);
            // 20 - 20 is 0; had the later hit counted, the health would read -5.
            EXPECT_EQ(h->health, 0) << "the later hit does nothing";
            frames(1);
        }
        EXPECT_FALSE(target);
        EXPECT_EQ(ScoreKeeperOffline::score, 3);
        EXPECT_EQ(ScoreKeeperOffline::EXPEarned, 1);
        EXPECT_EQ(ScoreKeeperOffline::goldEarned, 1);
        EXPECT_EQ(count_named("Wreck"), 1);
    }
}
