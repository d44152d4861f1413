// The whole offline loop through the game's own scenes and buttons, headless, with the
// autopilot playing: main screen, map selection, loader, battle, give up, end screen, main
// screen. What the battle earned must be in the saved totals and on the new main screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/wiring.h"
#include "menus/MainScreenController.h"
#include "offline/PauseMenuOffline.h"
#include "offline/PlayerHealth.h"
#include "offline/ScoreKeeperOffline.h"
#include "platform/ads/ad_service.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/prefs/preference_store.h"
#include "platform/ui/widgets.h"
#include "support/temp_prefs.h"

namespace {

class OfflineLoopTest : public TempPrefsTest {
protected:
    std::unique_ptr<Engine> eng;

    OfflineLoopTest() : TempPrefsTest("loop") {}
    void SetUp() override {
        logsink::set_echo(getenv("TB_ECHO") != nullptr);
        TempPrefsTest::SetUp();
        EngineOptions o;
        o.fixed_dt = 1.0f / 60.0f;
        eng = std::make_unique<Engine>(o);
        eng->seed(7);
        AppOptions app;
        app.headless = true;
        app.autopilot = true;
        app.ads = "finish";
        ASSERT_EQ(install_platform(*eng, app), "");
    }
    void TearDown() override {
        eng.reset();
        set_ads(nullptr);
        TempPrefsTest::TearDown();
    }
    void press(const std::string& path) {
        SceneObject* o = eng->find_path(path);
        ASSERT_NE(o, nullptr) << path;
        ASSERT_TRUE(o->get_component<Button>()->press()) << path;
    }
    bool frames_until_scene(int scene, int limit) {
        for (int i = 0; i < limit && eng->active_scene_index() != scene; ++i) eng->step_frame();
        return eng->active_scene_index() == scene;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng->step_frame();
    }
};

TEST_F(OfflineLoopTest, ABattleGivenUpSettlesOnceAndTheMainScreenShowsTheNewTotals) {
    prefs().set_int("TotalGold", 7);
    prefs().set_int("TotalEXP", 11);
    eng->load_scene_now(0);
    frames(60);
    press("/Canvas/Menu/Play");
    ASSERT_TRUE(frames_until_scene(7, 5));
    frames(2);
    press("/Canvas/Maps/Map3/Select");
    press("/Canvas/Battle");
    ASSERT_TRUE(frames_until_scene(2, 5));
    ASSERT_TRUE(frames_until_scene(3, 120)) << "the loader opens the stored map";
    frames(60 * 20);  // the autopilot fights for 20 seconds of game time
    // Whatever it destroyed, add a known haul as destroyed enemies would, so the settlement
    // has something to carry whatever the enemies did.
    ScoreKeeperOffline::goldEarned += 13;
    ScoreKeeperOffline::EXPEarned += 40;

    auto* menu = eng->find_component<PauseMenuOffline>();
    ASSERT_NE(menu, nullptr);
    menu->PauseButton();
    menu->PauseMenuMainMenuButton();
    menu->confirmYes();
    frames(5);
    EXPECT_EQ(eng->time_scale(), 0.0f);
    const int gold = ScoreKeeperOffline::goldEarned, exp = ScoreKeeperOffline::EXPEarned;
    EXPECT_EQ(prefs().get_int("TotalGold", 0), 7 + gold);
    EXPECT_EQ(prefs().get_int("TotalEXP", 0), 11 + exp);
    frames(30);
    EXPECT_EQ(prefs().get_int("TotalGold", 0), 7 + gold) << "settled once";

    menu->mainMenuButton();
    ASSERT_TRUE(frames_until_scene(0, 5));
    frames(3);
    EXPECT_EQ(eng->time_scale(), 1.0f);
    EXPECT_FALSE(PlayerHealth::isDead);
    EXPECT_NE(eng->find_by_name("AdvertCard"), nullptr) << "the interstitial covers the main screen";
    auto* screen = eng->find_component<MainScreenController>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->TotalEXPText->text, "Total EXP: " + std::to_string(11 + exp));
    EXPECT_EQ(screen->totalGoldText->text, std::to_string(7 + gold));
    frames(60 * 6);
    EXPECT_TRUE(logsink::contains("Advert InterstitialAd closed: finished"));
    EXPECT_EQ(prefs().get_int("ProTokens", 0), 0) << "a finished interstitial pays nothing";
}

}  // namespace
