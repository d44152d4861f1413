// The purchases of the garage and the map selection, in the game's own scenes with a real
// preference store. A trigger on the store's file records every write in order: a tank
// purchase writes its key before the reduced gold, a map purchase the gold before its key,
// and a refused purchase writes nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "menus/MySceneManager.h"
#include "menus/TankUnlock.h"
#include "menus/UnlockMap.h"
#include "menus/menus_fixture.h"
#include "platform/ads/ad_service.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/prefs/preference_store.h"
#include "platform/ui/layout.h"
#include "prefs/write_log.h"

namespace {

class UnlockTest : public MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        start(TB_SOURCE_DIR "/assets");
    }
    std::string store_path() const { return (dir / "prefs.sqlite3").string(); }

    void record_writes() { store_probe::record_writes(store_path()); }
    std::vector<std::string> writes() { return store_probe::writes(store_path()); }

    // A fresh run with this gold and these prerequisites stored (null: never written), on
    // this scene after its first frame.
    void start_over(int scene, int gold, const char* rft, const char* osok) {
        TearDown();
        SetUp();
        prefs().set_int("TotalGold", gold);
        if (rft) prefs().set_text("RFTUnlock", rft);
        if (osok) prefs().set_text("OSOKTUnlock", osok);
        eng->load_scene_now(scene);
        eng->step_frame();
    }
};

using Keys = std::vector<std::string>;

TEST_F(UnlockTest, PurchasesWriteInTheirOwnOrderAndRefusalsWriteNothing) {
    struct Case {
        const char* name;
        int scene;         // 8 the garage, 7 the map selection
        int gold;          // stored before the attempt
        const char* rft;   // stored "RFTUnlock" (null: never written)
        const char* osok;  // stored "OSOKTUnlock"
        std::function<void(Engine&)> buy;
        Keys expect_writes;
        int expect_gold;
        const char* expect_notice;  // "gold", "previous" or null: the one notice shown
    };
    auto unlocks = [](Engine& e) { return e.find_by_name("Unlocks"); };
    auto rft = [=](Engine& e) { unlocks(e)->get_component<RFTUnlock>()->unlockTank(); };
    auto osok = [=](Engine& e) { unlocks(e)->get_component<OSOFTUnlock>()->unlockTank(); };
    auto mlt = [=](Engine& e) { unlocks(e)->get_component<MLTUnlock>()->unlockTank(); };
    auto map4 = [](Engine& e) { e.find_by_name("Map4")->get_component<UnlockMap>()->UnlockButton(); };
    // Prices in the scenes: rapid-fire 10, one-shot 25, missile 50, map 4 20.
    const Case cases[] = {
        {"rapid-fire, gold exactly the price", 8, 10, nullptr, nullptr, rft, {"RFTUnlock", "TotalGold"}, 0, nullptr},
        {"one-shot after the rapid-fire", 8, 30, "Unlocked", nullptr, osok, {"OSOKTUnlock", "TotalGold"}, 5, nullptr},
        {"missile after the one-shot", 8, 50, "Unlocked", "Unlocked", mlt, {"MLTUnlock", "TotalGold"}, 0, nullptr},
        {"map 4, gold exactly the price", 7, 20, nullptr, nullptr, map4, {"TotalGold", "Map4Unlock"}, 0, nullptr},
        {"one-shot before the rapid-fire, plenty of gold", 8, 1000, nullptr, nullptr, osok, {}, 1000, "previous"},
        {"one-shot, prerequisite in the wrong case", 8, 1000, "unlocked", nullptr, osok, {}, 1000, "previous"},
        {"missile before the one-shot, no gold either", 8, 0, "Unlocked", "Locked", mlt, {}, 0, "previous"},
        {"missile, one gold short", 8, 49, "Unlocked", "Unlocked", mlt, {}, 49, "gold"},
        {"rapid-fire, one gold short", 8, 9, nullptr, nullptr, rft, {}, 9, "gold"},
        {"map 4, one gold short", 7, 19, nullptr, nullptr, map4, {}, 19, "gold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_over(c.scene, c.gold, c.rft, c.osok);
        record_writes();
        c.buy(*eng);
        EXPECT_EQ(writes(), c.expect_writes);
        EXPECT_EQ(prefs().get_int("TotalGold", -1), c.expect_gold);

        // The garage and the map selection each share one notice object of each kind.
        SceneObject* not_enough = nullptr;
        SceneObject* previous = nullptr;
        if (c.scene == 8) {
            auto* u = unlocks(*eng)->get_component<OSOFTUnlock>();
            not_enough = u->NotEnoughGold.get();
            previous = u->Unlockprevioustankfirst.get();
        } else {
            not_enough = eng->find_by_name("Map4")->get_component<UnlockMap>()->NotEnoughgold.get();
        }
        ASSERT_NE(not_enough, nullptr);
        EXPECT_EQ(not_enough->active_self(), c.expect_notice && std::string(c.expect_notice) == "gold");
        if (previous) {
            EXPECT_EQ(previous->active_self(), c.expect_notice && std::string(c.expect_notice) == "previous");
        }
    }
}

}  // namespace

// A fault between a purchase's two writes (the second fails inside the store) keeps neither:
// no free tank, no gold lost for a map, and nothing on screen shows the item as bought.
TEST_F(UnlockTest, APurchaseWhoseSecondWriteFailsKeepsNeitherAndShowsNothingBought) {
    struct Case {
        const char* name;
        int scene;
        int gold;
        const char* rft;
        const char* osok;
        const char* key;      // the item's unlock key
        const char* failing;  // the key whose write fails: the second of the purchase
        const char* card;     // the item's card, whose lock panel and buy button must stay
        const char* gold_label;
    };
    const Case cases[] = {
        {"rapid-fire", 8, 10, nullptr, nullptr, "RFTUnlock", "TotalGold", "/Canvas/StatsPanels/Stats1",
         "/Canvas/GoldText"},
        {"one-shot", 8, 30, "Unlocked", nullptr, "OSOKTUnlock", "TotalGold", "/Canvas/StatsPanels/Stats2",
         "/Canvas/GoldText"},
        {"missile", 8, 50, "Unlocked", "Unlocked", "MLTUnlock", "TotalGold", "/Canvas/StatsPanels/Stats3",
         "/Canvas/GoldText"},
        {"map 4", 7, 20, nullptr, nullptr, "Map4Unlock", "Map4Unlock", "/Canvas/Maps/Map4", "/Canvas/GoldAmount"},
    };
    auto unlocks = [](Engine& e) { return e.find_by_name("Unlocks"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_over(c.scene, c.gold, c.rft, c.osok);
        store_probe::fail_writes_of(store_path(), c.failing);
        logsink::clear();
        std::string label_before = eng->find_path(c.gold_label)->get_component<TextLabel>()->text;

        std::string name = c.name;
        if (name == "rapid-fire") unlocks(*eng)->get_component<RFTUnlock>()->unlockTank();
        else if (name == "one-shot") unlocks(*eng)->get_component<OSOFTUnlock>()->unlockTank();
        else if (name == "missile") unlocks(*eng)->get_component<MLTUnlock>()->unlockTank();
        else eng->find_by_name("Map4")->get_component<UnlockMap>()->UnlockButton();

        EXPECT_TRUE(logsink::contains("injected fault")) << "the failure is logged";
        // What this run reads and what the file holds: neither changed.
        EXPECT_EQ(prefs().get_int("TotalGold", -1), c.gold);
        EXPECT_EQ(prefs().get_text(c.key, "missing"), "missing");
        set_prefs(nullptr);
        set_prefs(std::make_unique<PreferenceStore>(store_path()));
        EXPECT_EQ(prefs().get_int("TotalGold", -1), c.gold);
        EXPECT_EQ(prefs().get_text(c.key, "missing"), "missing");

        SceneObject* card = eng->find_path(c.card);
        EXPECT_TRUE(card->find_child("LockedPanel")->active_self()) << "still locked on screen";
        if (SceneObject* buy = card->find_child("Gold/Buy")) { EXPECT_TRUE(buy->active_self()); }
        EXPECT_EQ(eng->find_path(c.gold_label)->get_component<TextLabel>()->text, label_before);
    }
}

namespace {

// What a finger touches at the centre and near each corner of an item's select control, on a
// window of w x h: the control itself, or, while the item is locked, its lock panel. Every
// point must agree, or a corner of the control is left uncovered.
std::string touched_on(const SceneObject& control, float w, float h) {
    PixelRect r = ui::rect_of(control, w, h);
    std::string seen;
    for (auto [fx, fy] : {std::pair{0.5f, 0.5f}, {0.02f, 0.05f}, {0.98f, 0.05f}, {0.02f, 0.95f}, {0.98f, 0.95f}}) {
        const SceneObject* top = ui::object_at(r.x + r.w * fx, r.y + r.h * fy, w, h);
        std::string here = top ? top->path() : "nothing";
        if (seen.empty()) seen = here;
        else if (here != seen) return seen + " and " + here;
    }
    return seen;
}

// Window shapes from 4:3 to 21:9, phones' own pixels included.
constexpr std::pair<float, float> kShapes[] = {{1280, 720}, {2340, 1080}, {960, 720}, {1680, 720}, {2048, 1536}};

}  // namespace

TEST_F(UnlockTest, ALockedItemsPanelTakesTheTouchesOnItsSelectControlAtEveryShape) {
    struct Case {
        const char* name;
        bool bought;
    };
    for (Case c : {Case{"first run", false}, {"everything bought, a pro token", true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.bought) {
            for (const char* k : {"RFTUnlock", "OSOKTUnlock", "MLTUnlock", "Map4Unlock", "Map5Unlock", "Map6Unlock"})
                prefs().set_text(k, "Unlocked");
            prefs().set_int("ProTokens", 1);
        }
        eng->load_scene_now(8);
        eng->step_frame();
        auto* garage = eng->find_component<MySceneManager>();
        SceneObject* select = eng->find_path("/Canvas/Select");
        for (auto [w, h] : kShapes) {
            for (int i = 0; i < 6; ++i) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << ", tank " << i);
                garage->showTank(i);
                std::string want = i == 0 || c.bought
                                       ? "/Canvas/Select"
                                       : "/Canvas/StatsPanels/Stats" + std::to_string(i) + "/LockedPanel/SelectCover";
                EXPECT_EQ(touched_on(*select, w, h), want);
            }
        }
        // Map 3 has no lock: a new player must have a map to play.
        eng->load_scene_now(7);
        eng->step_frame();
        for (auto [w, h] : kShapes) {
            for (int m = 3; m <= 6; ++m) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << ", map " << m);
                std::string card = "/Canvas/Maps/Map" + std::to_string(m);
                std::string want = m == 3 || c.bought ? card + "/Select" : card + "/LockedPanel/Buy";
                EXPECT_EQ(touched_on(*eng->find_path(card + "/Select"), w, h), want);
            }
        }
    }
}

// Whatever the screen lets through, a gold tank not bought is not saved as the choice; a
// bought one and the pro tanks are (the battle start charges or refuses a pro tank).
TEST_F(UnlockTest, SelectingAGoldTankNotYetBoughtSavesNothing) {
    struct Case {
        const char* name;
        int index;
        const char* key;    // its unlock key, stored as `stored` (null: never written)
        const char* stored;
        const char* saved;  // "TankName" afterwards
    };
    const Case cases[] = {
        {"rapid-fire, never bought", 1, "RFTUnlock", nullptr, "BaseTank"},
        {"one-shot, a key in the wrong case", 2, "OSOKTUnlock", "unlocked", "BaseTank"},
        {"missile, locked", 3, "MLTUnlock", "Locked", "BaseTank"},
        {"rapid-fire, bought", 1, "RFTUnlock", "Unlocked", "RapidFireTank"},
        {"double barrel, no token", 4, nullptr, nullptr, "DoubleBarrelTank"},
        {"base tank", 0, nullptr, nullptr, "BaseTank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        prefs().set_text("TankName", "BaseTank");
        if (c.key && c.stored) prefs().set_text(c.key, c.stored);
        eng->load_scene_now(8);
        eng->step_frame();
        auto* garage = eng->find_component<MySceneManager>();
        garage->tankIndex = c.index;
        garage->showTank(c.index);
        garage->saveButton();
        EXPECT_EQ(prefs().get_text("TankName", "missing"), c.saved);
    }
}
