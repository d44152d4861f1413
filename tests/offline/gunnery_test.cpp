#include <cmath>

#include "offline/Gun.h"
#include "offline/Reload.h"
#include "offline/battle_fixture.h"
#include "offline/playershoot.h"

namespace {

// A tank with its turret (the aimer) and, after it, the shooter on the muzzle point; the
// HUD's fire-stick image and a reload control with its label.
class Gunnery : public BattleTest {
public:
    SceneObject* tank = nullptr;
    SceneObject* turret = nullptr;
    SceneObject* muzzle = nullptr;
    playershoot* shooter = nullptr;
    Image* stick_image = nullptr;
    Reload* reload = nullptr;
    TextLabel* reload_text = nullptr;

    void SetUp() override {
        BattleTest::SetUp();
        tpl("TestShell", R"({"name": "TestShell", "components": [{"type": "SphereCollider", "radius": 0.1},
            {"type": "PhysicsBody", "use_gravity": false}, {"type": "Projectile", "range": 100000}]})");
    }
    void build(float fulltime, float total, float time_to_reload, std::vector<Vec3> offsets = {}) {
        tank = &object("Tank", {0, 3, 0});
        tank->local_rotation = euler_degrees({0, 30, 0});
        turret = &object("Turret", {0, 1, 0}, tank);
        turret->add_component<Gun>();
        muzzle = &object("Muzzle", {0, 0.3f, 2.4f}, turret);
        shooter = &muzzle->add_component<playershoot>();
        shooter->Bullet = Template::find("TestShell");
        shooter->speed = 40;
        shooter->fulltime = fulltime;
        shooter->totalBullets = total;
        shooter->timeToReload = time_to_reload;
        shooter->Bulletrelease = muzzle->ref();
        shooter->barrelOffsets = std::move(offsets);
        SceneObject& img = object("FireStick", {0, 0, 0});
        stick_image = &img.add_component<Image>();
        playershoot::joystick = stick_image->ref<Image>();
        SceneObject& hud = object("ReloadButton", {0, 0, 0});
        reload_text = &object("ReloadText", {0, 0, 0}, &hud).add_component<TextLabel>();
        reload = &hud.add_component<Reload>();
        reload->ReloadText = reload_text->ref<TextLabel>();
    }
    int shells() const { return count_named("TestShell"); }
    // Frames (1-based, counted from the first frame after building) in which a shot left.
    std::vector<int> shot_frames(int n) {
        std::vector<int> v;
        for (int i = 1; i <= n; ++i) {
            int before = shells();
            frames(1);
            for (int k = before; k < shells(); ++k) v.push_back(i);
        }
        return v;
    }
};

std::vector<int> diffs(const std::vector<int>& v) {
    std::vector<int> d;
    for (size_t i = 1; i < v.size(); ++i) d.push_back(v[i] - v[i - 1]);
    return d;
}

}  // namespace

TEST_F(Gunnery, HeldStickFiresOnTheFirstFrameThenEveryFulltimeRoundedUpPlusOneFrame) {
    struct Case {
        float fulltime;
        int interval;
    };
    for (Case c : {Case{0.11f, 8}, {0.26f, 17}, {0.02f, 3}}) {
        SCOPED_TRACE(c.fulltime);
        eng->clear_scene();
        build(c.fulltime, 4, 100);
        sticks(0, 0, 1, 0);
        std::vector<int> at = shot_frames(4 * c.interval + 20);
        ASSERT_EQ(at.size(), 4u) << "until the magazine is empty";
        EXPECT_EQ(at[0], 1);
        EXPECT_EQ(diffs(at), std::vector<int>(3, c.interval));
    }
}

TEST_F(Gunnery, MagazineOfThreeEmptiesThenReloadsByItselfShowingReloading) {
    build(0.05f, 3, 1.0f);
    frames(1);
    EXPECT_EQ(reload_text->text, "Reload");
    EXPECT_FLOAT_EQ(stick_image->fill_amount, 1);
    sticks(0, 0, 0, 1);
    std::vector<int> at = shot_frames(40);
    ASSERT_EQ(at.size(), 3u);
    // Empty: "Reloading" and a fill of 0 for the reload time, then full again.
    EXPECT_EQ(reload_text->text, "Reloading");
    EXPECT_FLOAT_EQ(stick_image->fill_amount, 0);
    int waited = frames_until([&] { return reload_text->text == "Reload"; }, 200);
    EXPECT_NEAR((40 - at.back() + waited) * kDt, 1.0f, 3 * kDt);
    frames(1);
    EXPECT_FLOAT_EQ(stick_image->fill_amount, 1);
    EXPECT_FLOAT_EQ(playershoot::currentBullets, 3);
    // And it fires again once the countdown of the last shot, held during the reload, is over.
    int before = shells();
    frames(5);
    EXPECT_EQ(shells(), before + 1);
}

TEST_F(Gunnery, AMagazineOfTwoAndAHalfFiresThreeShots) {
    build(0.05f, 2.5f, 10);
    sticks(0, 0, -1, 0);
    EXPECT_EQ(shot_frames(60).size(), 3u) << "2.5, 1.5 and 0.5 are all above 0";
    EXPECT_LE(playershoot::currentBullets, 0);
    EXPECT_TRUE(playershoot::isReloading);
}

TEST_F(Gunnery, ReleasedStickHoldsFireWhileTheCountdownRunsOnAndTheNextPushFiresAtOnce) {
    build(0.21f, 10, 10);  // 13 frames of countdown, one shot every 14
    sticks(0, 0, 1, 0);
    frames(1);
    EXPECT_EQ(shells(), 1);
    sticks(0, 0, 0, 0);
    frames(20);  // the countdown ran out meanwhile
    EXPECT_EQ(shells(), 1);
    sticks(0, 0, 0, -1);
    frames(1);
    EXPECT_EQ(shells(), 2) << "fires in the first frame of the push";
    // Released just after a shot: the countdown keeps running, so a push 8 frames later
    // waits only for what is left of it.
    sticks(0, 0, 0, 0);
    frames(8);
    sticks(0, 0, 1, 1);
    std::vector<int> at = shot_frames(10);
    ASSERT_FALSE(at.empty());
    EXPECT_EQ(at[0], 14 - 8);
}

TEST_F(Gunnery, ManualReloadWithAFullMagazineKeepsFiringAndRefillsAfterTwoSeconds) {
    build(0.1f, 10, 5);
    frames(1);
    reload->ReloadTheGun();
    frames(1);
    EXPECT_EQ(reload_text->text, "Reloading");
    sticks(0, 0, 1, 0);
    frames(60);
    EXPECT_GT(shells(), 4) << "the manual reload does not stop the shooter";
    EXPECT_LT(playershoot::currentBullets, 10);
    sticks(0, 0, 0, 0);
    int n = frames_until([&] { return reload_text->text == "Reload"; }, 200);
    float waited = (61 + n) * kDt;  // from the press to the first frame that shows "Reload"
    EXPECT_GE(waited, 2.0f);
    EXPECT_LE(waited, 2.0f + 3.5f * kDt);
    EXPECT_FLOAT_EQ(playershoot::currentBullets, 10) << "full again";
}

TEST_F(Gunnery, ManualReloadDuringTheAutomaticOneLeavesOnlyItsRemainingTimeForNextTime) {
    build(0.02f, 2, 5.0f);
    sticks(0, 0, 1, 0);
    frames(4);  // two shots (frames 1 and 4): empty, the automatic reload runs from frame 5
    ASSERT_LE(playershoot::currentBullets, 0);
    frames(60);  // 1 s of the 5 s used
    reload->ReloadTheGun();
    int refill = frames_until([&] { return playershoot::currentBullets > 0; }, 200);
    EXPECT_NEAR(refill * kDt, 2.0f, 3 * kDt) << "the manual reload refills first";
    EXPECT_FLOAT_EQ(playershoot::currentBullets, 2);
    float used = (60 + refill) * kDt;  // of the automatic reload, which now stops
    int before = shells();
    frames(8);  // empty again soon, the stick still held
    EXPECT_EQ(shells(), before + 2);
    ASSERT_LE(playershoot::currentBullets, 0);
    int n = frames_until([&] { return playershoot::currentBullets > 0; }, 400);
    EXPECT_NEAR(n * kDt, 5.0f - used, 4 * kDt) << "only what was left of the 5 s, not a full reload";
}

TEST_F(Gunnery, StoppedTimeStopsTheCountdownTheReloadAndTheManualWait) {
    build(0.1f, 1, 1.0f);
    sticks(0, 0, 1, 0);
    frames(1);
    ASSERT_EQ(shells(), 1);
    reload->ReloadTheGun();
    set_time_scale(0);
    frames(300);
    EXPECT_LE(playershoot::currentBullets, 0) << "no reload progress";
    EXPECT_TRUE(playershoot::isReloading);
    EXPECT_EQ(shells(), 1);
    set_time_scale(1);
    // Both count on from where they stood. The automatic reload (1 s) refills first and the
    // held stick fires again at once...
    int refill = frames_until([&] { return playershoot::currentBullets > 0; }, 200);
    EXPECT_NEAR(refill * kDt, 1.0f, 2 * kDt);
    int shot = frames_until([&] { return shells() == 2; }, 30);
    ASSERT_EQ(shells(), 2);
    ASSERT_LE(playershoot::currentBullets, 0);
    // ...then the manual wait (2 s) refills, 2 s after time came back: sooner than a second
    // automatic reload would.
    int manual = frames_until([&] { return playershoot::currentBullets > 0; }, 200);
    EXPECT_NEAR((refill + shot + manual) * kDt, 2.0f, 2 * kDt);
    EXPECT_LT(manual * kDt, 1.0f - 2 * kDt) << "not a second automatic reload, which takes 1 s from the shot";
    EXPECT_FALSE(playershoot::isReloading);
}

TEST_F(Gunnery, TurretTurnsAtOnceToTheStickLevelAndKeepsItsAimWhenCentred) {
    build(0.1f, 10, 1);
    struct Case {
        float x, z;
    };
    for (Case c : {Case{1, 0}, {0, -1}, {-0.3f, 0.4f}}) {
        sticks(0, 0, c.x, c.z);
        frames(1);
        Vec3 want = glm::normalize(Vec3(c.x, 0, c.z));
        EXPECT_NEAR(glm::dot(turret->forward(), want), 1, 1e-5f);
        EXPECT_TRUE(Gun::firing);
    }
    Quat last = turret->rotation();
    sticks(0, 0, 0, 0);
    frames(3);
    EXPECT_FALSE(Gun::firing);
    EXPECT_NEAR(std::fabs(glm::dot(turret->rotation(), last)), 1, 1e-6f) << "keeps the last aim";
    // The tank's own turning does not spoil a level aim set in world axes.
    tank->local_rotation = euler_degrees({10, 80, 0});
    sticks(0, 0, 1, 0);
    frames(1);
    EXPECT_NEAR(glm::dot(turret->forward(), Vec3(1, 0, 0)), 1, 1e-5f);
}

TEST_F(Gunnery, ShellsLeaveTheMuzzleAlongItsForwardAxisAtTheShootersSpeed) {
    build(0.1f, 10, 1, {{-0.26f, 0, 0}, {0.26f, 0, 0}});
    sticks(0, 0, 0, 1);
    frames(1);
    auto shots = all_named("TestShell");
    ASSERT_EQ(shots.size(), 2u) << "both barrels";
    EXPECT_FLOAT_EQ(playershoot::currentBullets, 9) << "one shot of the magazine";
    Vec3 mid = (shots[0]->position() + shots[1]->position()) * 0.5f;
    EXPECT_LT(glm::length(mid - muzzle->position()), 1e-4f);
    EXPECT_NEAR(glm::length(shots[0]->position() - shots[1]->position()), 0.52f, 1e-4f);
    for (auto* s : shots) {
        EXPECT_NEAR(glm::dot(s->forward(), muzzle->forward()), 1, 1e-5f);
        // At the shooter's speed from the first frame, and kept (no gravity, nothing in the way).
        EXPECT_NEAR(glm::length(s->get_component<PhysicsBody>()->velocity() - muzzle->forward() * 40.0f), 0, 1e-3f);
        frames(1);
        EXPECT_NEAR(glm::length(s->get_component<PhysicsBody>()->velocity() - muzzle->forward() * 40.0f), 0, 1e-3f);
    }
}

// A shooter left without one of its required pieces skips what needs it instead of failing:
// with the fire-stick image missing it still fires; without a shell or a muzzle nothing leaves.
TEST_F(Gunnery, AShooterMissingAPieceSkipsOnlyWhatNeedsIt) {
    struct Case {
        const char* missing;
        bool fires;
    };
    for (Case c : {Case{"shell", false}, {"muzzle", false}, {"stick image", true}}) {
        SCOPED_TRACE(c.missing);
        eng->clear_scene();
        build(0.05f, 3, 0.2f);
        std::string m = c.missing;
        if (m == "shell") shooter->Bullet = Template();
        if (m == "muzzle") shooter->Bulletrelease = Ref<SceneObject>();
        if (m == "stick image") playershoot::joystick = Ref<Image>();
        sticks(0, 0, 1, 0);
        std::vector<int> at = shot_frames(60);
        if (c.fires) {
            EXPECT_GE(at.size(), 3u);
        } else {
            EXPECT_TRUE(at.empty());
        }
        sticks(0, 0, 0, 0);
    }
}

// The aimer runs before every shooter, wherever the shooter sits: on the muzzle, after the
// turret, or on the tank's root, before it (as the networked tank carries it). Either way the
// first push fires in its own frame, and a shot leaves along the stick of the frame it leaves in.
TEST_F(Gunnery, AShotUsesThisFramesStickWhereverTheShooterSits) {
    for (bool on_root : {false, true}) {
        SCOPED_TRACE(on_root ? "shooter on the tank's root" : "shooter on the muzzle");
        eng->clear_scene();
        Gun::firing = false;
        build(0.05f, 10, 1);
        if (on_root) {
            playershoot* moved = &tank->add_component<playershoot>();
            moved->Bullet = shooter->Bullet;
            moved->speed = shooter->speed;
            moved->fulltime = shooter->fulltime;
            moved->totalBullets = shooter->totalBullets;
            moved->timeToReload = shooter->timeToReload;
            moved->Bulletrelease = muzzle->ref();
            eng->destroy(shooter);
            shooter = moved;
        }
        frames(1);
        ASSERT_EQ(shells(), 0);

        struct Push {
            float x, z;
        };
        for (Push p : {Push{1, 0}, {0, -1}, {-0.6f, 0.8f}}) {
            SCOPED_TRACE(testing::Message() << "stick " << p.x << ", " << p.z);
            int before = shells();
            sticks(0, 0, p.x, p.z);
            frames(1);
            auto shots = all_named("TestShell");
            ASSERT_EQ(int(shots.size()), before + 1) << "the shot leaves in the frame of the push";
            Vec3 want = glm::normalize(Vec3(p.x, 0, p.z));
            EXPECT_NEAR(glm::dot(shots.back()->forward(), want), 1, 1e-5f) << "along this frame's aim";
            sticks(0, 0, 0, 0);
            frames(6);  // the countdown runs out
        }
    }
}
