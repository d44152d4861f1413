/*
 * Runs the start of an offline battle headlessly and checks what it leaves behind: which tank is
 * spawned and where, what is written to the stored tank name and token count, and whether the
 * notice shows. The usual path is to set the prefs, load a scene, look at what loading alone
 * published, then run a frame, because the tank only appears once a frame runs. Results are read
 * through statics such as PlayerSpawner::SpawnedPlayer, which outlive a single scene, so several
 * tests load twice in a row. The early tests use a small scene written here, the later ones the
 * real battle maps.
 */
#include <optional>

#include "core/prefs_keys.h"
#include "offline/GameManager.h"
#include "offline/PauseMenuOffline.h"
#include "offline/PlayerHealth.h"
#include "offline/PlayerSpawner.h"
#include "offline/battle_fixture.h"
#include "offline/playershoot.h"
#include "tank/DisableTextGO.h"

namespace {

// Six tank templates told apart by name, a spawn point turned away from +Z, the two HUD
// images and the notice.
const char* kBattleScene = R"({"objects": [
    {"name": "Notice", "active": false},
    {"name": "HealthBar", "components": [{"type": "Image"}]},
    {"name": "FireStick", "components": [{"type": "Image"}]},
    {"name": "Manager", "components": [{"type": "GameManager", "InsuffientProTokensText": "/Notice",
        "PlayerHealthBar": "/HealthBar", "PlayerShootJoystick": "/FireStick",
        "BigHitTank": "T_BigHit", "DoubleBarrelTank": "T_DoubleBarrel", "MissileLauncherTank": "T_Missile",
        "OneShotOneKillTank": "T_OneShot", "RapidFireTank": "T_RapidFire", "Tank": "T_Base"}]},
    {"name": "Spawn", "position": [3, 4, -5], "rotation": [0, 120, 0], "components": [{"type": "PlayerSpawner"}]}
]})";

class BattleStart : public BattleTest {
public:
    void SetUp() override {
        BattleTest::SetUp();
        // These names must match the ones in kBattleScene, which finds its templates by name, so
        // they have to exist before a test loads it. The Player tag lets a test look for a stray
        // tank without knowing its name.
        for (const char* n : {"T_BigHit", "T_DoubleBarrel", "T_Missile", "T_OneShot", "T_RapidFire", "T_Base"})
            tpl(n, std::string(R"({"name": ")") + n + R"(", "tag": "Player"})");
    }
};

}  // namespace

TEST_F(BattleStart, TankKindTokensNoticeAndWrites) {
    struct Case {
        // An empty optional means the key is absent from the prefs, which is kept apart from a
        // stored 0 both before and after the battle start.
        std::optional<std::string> tank_name;
        std::optional<int> tokens;
        const char* spawned;
        bool notice;
        std::optional<std::string> tank_name_after;
        std::optional<int> tokens_after;
    };
    // Only the double barrel and the big hit cost a token: BigHitTank with 3 leaves 2, while
    // MissileLauncherTank with 1 keeps it. A paid kind without a token falls back to the base
    // tank, shows the notice and rewrites the stored name. An unknown name, or one in the wrong
    // case such as bigHitTank, also gives the base tank but leaves the prefs and the notice alone.
    const Case cases[] = {
        {std::nullopt, std::nullopt, "T_Base", false, std::nullopt, std::nullopt},
        {"BaseTank", 2, "T_Base", false, "BaseTank", 2},
        {"RapidFireTank", 0, "T_RapidFire", false, "RapidFireTank", 0},
        {"OneShotOneKillTank", std::nullopt, "T_OneShot", false, "OneShotOneKillTank", std::nullopt},
        {"MissileLauncherTank", 1, "T_Missile", false, "MissileLauncherTank", 1},
        {"DoubleBarrelTank", 1, "T_DoubleBarrel", false, "DoubleBarrelTank", 0},
        {"BigHitTank", 3, "T_BigHit", false, "BigHitTank", 2},
        {"BigHitTank", std::nullopt, "T_Base", true, "BaseTank", std::nullopt},
        {"DoubleBarrelTank", 0, "T_Base", true, "BaseTank", 0},
        {"bigHitTank", 5, "T_Base", false, "bigHitTank", 5},
        {"Panzer", 0, "T_Base", false, "Panzer", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tank_name.value_or("<absent>") + " / tokens " +
                     (c.tokens ? std::to_string(*c.tokens) : "<absent>"));
        // A row with an absent value writes nothing, so without this it would see the row before:
        // the 2 tokens left by BigHitTank would pay for the next row, which expects the fallback.
        wipe_prefs();
        if (c.tank_name) prefs().set_text(keys::TankName, *c.tank_name);
        if (c.tokens) prefs().set_int(keys::ProTokens, *c.tokens);
        load_json(kBattleScene);
        frames(1);
        ASSERT_TRUE(PlayerSpawner::SpawnedPlayer);
        EXPECT_EQ(PlayerSpawner::SpawnedPlayer->name, c.spawned);
        EXPECT_EQ(eng->find_path("/Notice")->active_self(), c.notice);
        EXPECT_EQ(prefs().has(keys::TankName), c.tank_name_after.has_value());
        if (c.tank_name_after) { EXPECT_EQ(prefs().get_text(keys::TankName, ""), *c.tank_name_after); }
        // Presence is checked apart from the value, so a fallback that created the missing token
        // key with 0 would fail here.
        EXPECT_EQ(prefs().has(keys::ProTokens), c.tokens_after.has_value());
        if (c.tokens_after) { EXPECT_EQ(prefs().get_int(keys::ProTokens, -99), *c.tokens_after); }
        // The first two rows both spawn T_Base, so a tank surviving the second load would make
        // this two.
        EXPECT_EQ(count_named(c.spawned), 1) << "one tank";
    }
}

TEST_F(BattleStart, TheTankStandsAtTheSpawnPointFacingPlusZAndTheHudIsPublishedBeforeIt) {
    load_json(kBattleScene);
    // Set on creation, before any tank exists.
    EXPECT_FALSE(PlayerSpawner::SpawnedPlayer);
    // Checked before any frame has run, so these references must be set by the load itself.
    EXPECT_EQ(PlayerHealth::healthBar.get(), eng->find_path("/HealthBar")->get_component<Image>());
    EXPECT_EQ(playershoot::joystick.get(), eng->find_path("/FireStick")->get_component<Image>());
    ASSERT_TRUE(GameManager::instance);
    frames(1);
    SceneObject* tank = PlayerSpawner::SpawnedPlayer.get();
    ASSERT_TRUE(tank);
    EXPECT_EQ(tank->position(), Vec3(3, 4, -5));
    // The scene turns the spawn point by 120 degrees, so a tank that copied its rotation would
    // fail here.
    EXPECT_EQ(tank->rotation(), identity_rotation()) << "whatever the spawn point's own rotation";
    EXPECT_EQ(tank->parent(), nullptr);
}

TEST_F(BattleStart, ASecondManagerInTheMapRemovesItselfAndANewMapsManagerTakesOver) {
    // The two managers name different base tanks, so the template left in PlayerSpawner::player
    // tells which of them wrote it last.
    load_json(R"({"objects": [
        {"name": "M1", "components": [{"type": "GameManager", "Tank": "T_Base"}]},
        {"name": "M2", "components": [{"type": "GameManager", "Tank": "T_RapidFire"}]}]})");
    frames(1);
    EXPECT_EQ(&GameManager::instance->object(), eng->find_path("/M1"));
    EXPECT_EQ(eng->find_path("/M2")->get_component<GameManager>(), nullptr) << "the component goes, not its object";
    EXPECT_NE(eng->find_path("/M2"), nullptr);
    EXPECT_EQ(PlayerSpawner::player.name(), "T_RapidFire") << "and it still ran the battle start";

    load_json(R"({"objects": [{"name": "M3", "components": [{"type": "GameManager", "Tank": "T_Missile"}]}]})");
    ASSERT_TRUE(GameManager::instance);
    // No frame has run since the load, so the static must already have moved on from M1, which
    // belonged to the previous scene.
    EXPECT_EQ(&GameManager::instance->object(), eng->find_path("/M3"));
}

TEST_F(BattleStart, ASpawnPointWithoutAnyBattleStartSpawnsNothing) {
    load_json(R"({"objects": [{"name": "Spawn", "components": [{"type": "PlayerSpawner"}]}]})");
    frames(2);
    EXPECT_FALSE(PlayerSpawner::SpawnedPlayer);
    // Searching by tag also catches a tank that was spawned without being recorded in
    // SpawnedPlayer.
    EXPECT_EQ(eng->find_with_tag("Player"), nullptr);
}

// On the real map: the double barrel takes the last token; playing again falls back.
TEST_F(BattleStart, OnMap3TheLastProTokenGoesAndPlayingAgainFallsBackWithTheNotice) {
    prefs().set_text(keys::TankName, "DoubleBarrelTank");
    prefs().set_int(keys::ProTokens, 1);
    eng->load_scene_now(3);
    frames(2);
    ASSERT_TRUE(PlayerSpawner::SpawnedPlayer);
    EXPECT_EQ(PlayerSpawner::SpawnedPlayer->name, "PlayerTank_DoubleBarrelTank");
    EXPECT_EQ(PlayerSpawner::SpawnedPlayer->tag, "Player");
    EXPECT_EQ(prefs().get_int(keys::ProTokens, -1), 0);
    EXPECT_FALSE(eng->find_path("/HUD/InsuffientProTokensText")->active_self());

    // The stored name is still DoubleBarrelTank here, since paying does not change it, but the
    // count is now 0, so the same choice can't be paid for a second time.
    eng->find_component<PauseMenuOffline>()->PlayAgain();
    frames(2);
    EXPECT_EQ(eng->active_scene_index(), 3);
    ASSERT_TRUE(PlayerSpawner::SpawnedPlayer);
    EXPECT_EQ(PlayerSpawner::SpawnedPlayer->name, "PlayerTank_BaseTank");
    EXPECT_TRUE(eng->find_path("/HUD/InsuffientProTokensText")->active_self());
    EXPECT_EQ(prefs().get_text(keys::TankName, ""), "BaseTank");
    EXPECT_EQ(prefs().get_int(keys::ProTokens, -1), 0);
}

// The battle manager only ever shows the notice, so on every battle map the notice object
// must carry the self-hiding component, or it would stay on screen for the whole battle.
TEST_F(BattleStart, OnEveryMapTheInsufficientTokensNoticeShowsThenHidesItself) {
    for (int map : {3, 4, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "map " << map);
        wipe_prefs();
        // The wipe leaves no token key, so this paid kind falls back and raises the notice.
        prefs().set_text(keys::TankName, "BigHitTank");
        eng->load_scene_now(map);
        frames(1);
        ASSERT_TRUE(PlayerSpawner::SpawnedPlayer);
        EXPECT_EQ(PlayerSpawner::SpawnedPlayer->name, "PlayerTank_BaseTank");
        SceneObject* notice = eng->find_path("/HUD/InsuffientProTokensText");
        ASSERT_TRUE(notice);
        ASSERT_TRUE(notice->active_self());
        auto* hider = notice->get_component<DisableTextGO>();
        ASSERT_TRUE(hider) << "nothing else hides it";
        // Shown for its first countdown: from the scene's value down to below 1.
        float seconds = hider->c - 1;
        // The limit of 1200 frames ends the wait if the notice never hides.
        int shown = frames_until([&] { return !notice->active_self(); }, 60 * 20);
        // Three frames of slack, since the notice can only hide on a whole frame.
        EXPECT_NEAR(shown * kDt, seconds, 3 * kDt);
        EXPECT_FALSE(notice->active_self());
    }
}

// Every player tank brings its minimap camera and its overlay canvas: the minimap keeps its
// offset from the tank exactly in every frame (no lag behind the smoothed follow camera) and
// never turns; the overlay keeps its own offset and faces the follow camera.
TEST_F(BattleStart, TheMinimapAndTheOverlayFollowTheTankItselfOnEveryMapAndTank) {
    struct Case {
        int map;
        const char* kind;
    };
    std::vector<Case> cases;
    // Maps and kinds are not crossed: each map runs with the base tank, and the other kinds run on
    // map 3 only.
    for (int map : {3, 4, 5, 6}) cases.push_back({map, "BaseTank"});
    for (int k = 1; k < tank_count(); ++k) cases.push_back({3, kind_text(TankKind(k))});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "map " << c.map << ", " << c.kind);
        wipe_prefs();
        prefs().set_text(keys::TankName, c.kind);
        // One token is enough for the kinds that cost one; without it they would turn into the
        // base tank and the name check below would stop the test.
        prefs().set_int(keys::ProTokens, 1);
        eng->load_scene_now(c.map);
        frames(1);
        SceneObject* tank = PlayerSpawner::SpawnedPlayer.get();
        ASSERT_TRUE(tank);
        ASSERT_EQ(tank->name, std::string("PlayerTank_") + c.kind);
        SceneObject* minimap = eng->find_path("/MiniMapCamera");
        SceneObject* overlay = tank->find_child("PlayerCanvas");
        SceneObject* camera = eng->find_by_name("PlayerCamera");
        ASSERT_TRUE(minimap && overlay && camera);
        const Quat down = minimap->rotation();
        // Offsets are taken once, after the first frame, and kept in world axes as the reference
        // for all 90 frames.
        const Vec3 map_offset = minimap->position() - tank->position();
        const Vec3 overlay_offset = overlay->position() - tank->position();
        EXPECT_NEAR(map_offset.y, 77, 1e-3f);
        EXPECT_NEAR(glm::length(Vec3(map_offset.x, 0, map_offset.z)), 0, 1e-3f) << "centred on the tank";
        float moved = 0;
        Vec3 last = tank->position();
        for (int i = 0; i < 90; ++i) {
            // The input changes at frame 45, so the offsets are also checked across a sudden
            // change of motion.
            sticks(i < 45 ? 1.f : 0.f, i < 45 ? 0.3f : -1.f);
            frames(1);
            // Adds up the path driven, not the distance from the start, so a tank that doubles
            // back still counts as moving. A parked tank would pass the offset checks without
            // proving anything.
            moved += glm::length(tank->position() - last);
            last = tank->position();
            ASSERT_NEAR(glm::length(minimap->position() - (tank->position() + map_offset)), 0, 1e-3f) << "frame " << i;
            // A quaternion and its negative are the same rotation, hence the absolute value; 1
            // means no turn.
            ASSERT_NEAR(std::abs(glm::dot(minimap->rotation(), down)), 1, 1e-5f) << "frame " << i;
            // The overlay is found under the tank, yet its offset must not swing round when the
            // tank turns.
            ASSERT_NEAR(glm::length(overlay->position() - (tank->position() + overlay_offset)), 0, 1e-3f)
                << "frame " << i;
            Vec3 to_camera = glm::normalize(camera->position() - overlay->position());
            ASSERT_NEAR(glm::dot(overlay->forward(), to_camera), 1, 1e-4f) << "frame " << i;
        }
        sticks(0, 0);
        EXPECT_GT(moved, 5) << "the tank did drive";
        // With the tank gone the minimap stays where it last was.
        Vec3 at = minimap->position();
        destroy(tank);
        frames(5);
        // Compared exactly, so even a slight drift over the five frames fails.
        EXPECT_EQ(minimap->position(), at);
    }
}
