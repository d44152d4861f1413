// A new tank kind is one catalogue row and its templates: nothing else in the game names the
// kinds. The seventh kind here plays a battle on a real map, the garage lists it after the
// others and sells it by its own unlock rule, and the turntable shows it.
#include <fstream>

#include "core/prefs_keys.h"
#include "core/tank_catalogue.h"
#include "menus/MySceneManager.h"
#include "menus/TankUnlock.h"
#include "offline/PlayerSpawner.h"
#include "offline/battle_fixture.h"
#include "platform/engine/scene_object.h"
#include "tank/tankRotate.h"

namespace {

Json template_file(const std::string& name) {
    std::ifstream in(std::string(TB_SOURCE_DIR "/assets/templates/") + name + ".json");
    return Json::parse(in);
}

class NewKind : public BattleTest {
public:
    TankKind heavy{};

    void SetUp() override {
        BattleTest::SetUp();
        // Its templates: a model and a battle tank of its own, made from the big-hit model
        // and the rapid-fire tank.
        Json model = template_file("TankModel_BigHitTank");
        model["name"] = "TankModel_HeavyTank";
        Template::from_json("TankModel_HeavyTank", model);
        Json tank = template_file("PlayerTank_RapidFireTank");
        tank["name"] = "PlayerTank_HeavyTank";
        tank["children"][0]["template"] = "TankModel_HeavyTank";
        Template::from_json("PlayerTank_HeavyTank", tank);
        // Its row: bought with gold once the missile tank is (once a process: the catalogue
        // outlives the tests of a run that runs several).
        heavy = kind_from_text("HeavyTank");
        if (heavy == TankKind::BaseTank)
            heavy = add_tank_kind({"HeavyTank", "HeavyTank", "PlayerTank_HeavyTank", "TankModel_HeavyTank",
                                   Availability::Gold, "HTUnlock", keys::MLTUnlock});
    }
};

}  // namespace

TEST_F(NewKind, PlaysABattleOnEveryMap) {
    for (int map : {3, 4, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "map " << map);
        prefs().set_text(keys::TankName, "HeavyTank");
        eng->load_scene_now(map);
        frames(1);
        SceneObject* tank = PlayerSpawner::SpawnedPlayer.get();
        ASSERT_TRUE(tank);
        EXPECT_EQ(tank->name, "PlayerTank_HeavyTank");
        EXPECT_EQ(prefs().get_text(keys::TankName, ""), "HeavyTank") << "a gold kind is used as chosen";

        // Driving with the fire stick held: the tank moves and its gun fires.
        Vec3 start = tank->position();
        sticks(0, 1, 1, 0);
        int shells = 0;
        frames_until(
            [&] {
                shells = count_named("PlayerShell_RapidFire");
                return shells > 0;
            },
            60);
        frames(30);
        sticks(0, 0);
        EXPECT_GT(shells, 0) << "the held stick fires";
        EXPECT_GT(glm::length(tank->position() - start), 0.5f) << "the tank drives";
    }
}

TEST_F(NewKind, TheGarageListsItLastAndSellsItByItsRow) {
    prefs().set_int(keys::TotalGold, 100);
    eng->load_scene_now(8);
    frames(1);
    auto* garage = eng->find_component<MySceneManager>();
    ASSERT_TRUE(garage);
    ASSERT_EQ(garage->tanks.size(), size_t(tank_count()));
    for (int i = 0; i < tank_count(); ++i) garage->nextButton();
    EXPECT_EQ(garage->tankIndex, garage_index(heavy));
    for (int i = 0; i < tank_count(); ++i)
        EXPECT_EQ(garage->tanks[size_t(i)]->active_self(), i == garage_index(heavy)) << "model " << i;

    // Its unlock: one component set to the kind, with the chain of its row.
    SceneObject& holder = object("HeavyUnlock", {0, 0, 0});
    auto& unlock = holder.add_component<TankUnlock>();
    unlock.kind = heavy;
    unlock.goldToUnlock = 60;
    SceneObject& panel = object("HeavyLocked", {0, 0, 0});
    SceneObject& previous = object("HeavyPrevious", {0, 0, 0});
    previous.set_active(false);
    unlock.LockedPanel = panel.ref();
    unlock.Unlockprevioustankfirst = previous.ref();
    frames(1);
    EXPECT_TRUE(panel.active_self()) << "locked on the first visit";

    garage->saveButton();
    EXPECT_EQ(prefs().get_text(keys::TankName, "<absent>"), "<absent>") << "not bought: not saved";
    unlock.unlockTank();
    EXPECT_TRUE(previous.active_self()) << "the missile tank comes first";
    EXPECT_EQ(prefs().get_text("HTUnlock", "<absent>"), "<absent>");

    prefs().set_text(keys::MLTUnlock, kUnlocked);
    unlock.unlockTank();
    EXPECT_EQ(prefs().get_text("HTUnlock", ""), kUnlocked);
    EXPECT_EQ(prefs().get_int(keys::TotalGold, -1), 40);
    EXPECT_FALSE(panel.active_self());
    garage->saveButton();
    EXPECT_EQ(prefs().get_text(keys::TankName, ""), "HeavyTank");
}

TEST_F(NewKind, TheTurntableShowsItWhenSaved) {
    prefs().set_text(keys::TankName, "HeavyTank");
    eng->load_scene_now(0);
    frames(1);
    auto* turntable = eng->find_component<tankRotate>();
    ASSERT_TRUE(turntable);
    ASSERT_EQ(turntable->tanks.size(), size_t(tank_count()));
    for (int i = 0; i < tank_count(); ++i)
        EXPECT_EQ(turntable->tanks[size_t(i)]->active_self(), i == garage_index(heavy)) << "model " << i;
}
