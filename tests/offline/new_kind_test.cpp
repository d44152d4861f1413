// A new tank kind is one catalogue row and its templates: nothing else in the game names the
// kinds. The seventh kind here plays a battle on a real map, the garage lists it after the
// others with a card of its own figures and sells it there by its own unlock rule, the
// turntable shows it and the online tank chooser has its button.
#include <fstream>

#include "core/prefs_keys.h"
#include "core/tank_catalogue.h"
#include "menus/MySceneManager.h"
#include "offline/PlayerSpawner.h"
#include "offline/battle_fixture.h"
#include "platform/engine/scene_object.h"
#include "support/screen_shapes.h"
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
        // and the rapid-fire tank, set apart in every figure its garage card shows.
        Json model = template_file("TankModel_BigHitTank");
        model["name"] = "TankModel_HeavyTank";
        Template::from_json("TankModel_HeavyTank", model);
        Json tank = template_file("PlayerTank_RapidFireTank");
        tank["name"] = "PlayerTank_HeavyTank";
        for (Json& c : tank["components"]) {
            if (c["type"] == "Tank.Joystick") c["speed"] = 4.5;
            if (c["type"] == "PlayerHealth") c["startHealth"] = 180;
        }
        tank["children"][0]["template"] = "TankModel_HeavyTank";
        Json& gun = tank["children"][0]["components_at"]["Turret/Muzzle"][0];
        gun["fulltime"] = 0.25;
        gun["totalBullets"] = 12;
        gun["timeToReload"] = 3.5;
        Template::from_json("PlayerTank_HeavyTank", tank);
        // Its row: bought with gold once the missile tank is (once a process: the catalogue
        // outlives the tests of a run that runs several).
        heavy = kind_from_text("HeavyTank");
        if (heavy == TankKind::BaseTank)
            heavy = add_tank_kind({.text = "HeavyTank",
                                   .template_field = "HeavyTank",
                                   .battle_template = "PlayerTank_HeavyTank",
                                   .model_template = "TankModel_HeavyTank",
                                   .availability = Availability::Gold,
                                   .unlock_key = "HTUnlock",
                                   .prerequisite_key = keys::MLTUnlock,
                                   .price = 60,
                                   .title = "Heavy Tank",
                                   .about = "Slow and hard to stop"});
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

TEST_F(NewKind, TheGarageListsItLastWithItsOwnCardAndSellsItThere) {
    prefs().set_int(keys::TotalGold, 100);
    eng->load_scene_now(8);
    frames(1);
    auto* garage = eng->find_component<MySceneManager>();
    ASSERT_TRUE(garage);
    ASSERT_EQ(garage->tanks.size(), size_t(tank_count()));
    ASSERT_EQ(garage->tankStats.size(), size_t(tank_count()));
    for (int i = 0; i < tank_count(); ++i) garage->nextButton();
    EXPECT_EQ(garage->tankIndex, garage_index(heavy));
    for (int i = 0; i < tank_count(); ++i) {
        EXPECT_EQ(garage->tanks[size_t(i)]->active_self(), i == garage_index(heavy)) << "model " << i;
        EXPECT_EQ(garage->tankStats[size_t(i)]->active_self(), i == garage_index(heavy)) << "card " << i;
    }

    // Its card: the words of its row, the figures its battle tank is set to, its price.
    SceneObject* card = garage->tankStats[size_t(garage_index(heavy))].get();
    ASSERT_TRUE(card);
    auto text = [&](const char* path) {
        SceneObject* o = card->find_child(path);
        return o && o->get_component<TextLabel>() ? o->get_component<TextLabel>()->text : std::string("<none>");
    };
    EXPECT_EQ(text("Card/Name"), "Heavy Tank");
    EXPECT_EQ(text("Card/About"), "Slow and hard to stop");
    EXPECT_EQ(text("Card/Damage"), "Damage  4");  // the rapid-fire shell
    EXPECT_EQ(text("Card/FireRate"), "Fire rate  4 a second");
    EXPECT_EQ(text("Card/Magazine"), "Magazine  12, reload 3.5 s");
    EXPECT_EQ(text("Card/Speed"), "Speed  4.5");
    EXPECT_EQ(text("Card/Armour"), "Armour  180");
    EXPECT_EQ(text("LockedPanel/Notice/Gold/Price"), "Price: 60 gold");
    EXPECT_EQ(text("Gold/Buy/Label"), "Buy for 60");
    EXPECT_FALSE(card->find_child("Pro")) << "a gold tank's card has no pro parts";
    screen_shapes::check_all_shapes("the garage showing the seventh kind");
    SceneObject* panel = card->find_child("LockedPanel");
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->active_self()) << "locked on the first visit";

    // Bought through its card's button, by the chain of its row.
    auto* buy = card->find_child("Gold/Buy")->get_component<Button>();
    ASSERT_TRUE(buy);
    garage->saveButton();
    EXPECT_EQ(prefs().get_text(keys::TankName, "<absent>"), "<absent>") << "not bought: not saved";
    EXPECT_TRUE(buy->press());
    EXPECT_TRUE(eng->find_path("/Canvas/UnlockPreviousTankText")->active_self()) << "the missile tank comes first";
    EXPECT_EQ(prefs().get_text("HTUnlock", "<absent>"), "<absent>");
    EXPECT_EQ(prefs().get_int(keys::TotalGold, -1), 100);

    prefs().set_text(keys::MLTUnlock, kUnlocked);
    EXPECT_TRUE(buy->press());
    EXPECT_EQ(prefs().get_text("HTUnlock", ""), kUnlocked);
    EXPECT_EQ(prefs().get_int(keys::TotalGold, -1), 40);
    EXPECT_EQ(eng->find_path("/Canvas/GoldText")->get_component<TextLabel>()->text, "40");
    EXPECT_FALSE(panel->active_self());
    EXPECT_FALSE(buy->object().active_self());
    garage->saveButton();
    EXPECT_EQ(prefs().get_text(keys::TankName, ""), "HeavyTank");

    // Bought, it stays so: the card opens unlocked on the next visit.
    eng->load_scene_now(8);
    frames(1);
    garage = eng->find_component<MySceneManager>();
    ASSERT_TRUE(garage);
    EXPECT_FALSE(garage->tankStats[size_t(garage_index(heavy))]->find_child("LockedPanel")->active_self());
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

TEST_F(NewKind, TheOnlineTankChooserHasItsButton) {
    eng->load_scene_now(9);
    frames(1);
    SceneObject* button = eng->find_path("/Canvas/Tanks/Tank" + std::to_string(garage_index(heavy)));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->get_component_in_children<TextLabel>()->text, "Heavy Tank");
    ASSERT_TRUE(button->get_component<Button>());
    EXPECT_TRUE(button->get_component<Button>()->press());
    EXPECT_EQ(prefs().get_int(keys::Tank, -1), garage_index(heavy));
    screen_shapes::check_all_shapes("the online tank chooser with the seventh kind");
}
