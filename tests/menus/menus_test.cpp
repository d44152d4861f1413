// Menu components in a real engine with a real preference store in a temporary folder:
// the ad listener across main screens, and the loader's countdown, slider and target map.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "menus/LevelLoader.h"
#include "menus/MainScreenController.h"
#include "menus/menus_fixture.h"
#include "platform/ads/local_ads.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/prefs/preference_store.h"

namespace {

// The game's own main screen and garage scenes, back and forth.
TEST_F(MenusTest, FourMainScreensRegisterTheListenerOnceAndInitialiseTheServiceEachTime) {
    start(TB_SOURCE_DIR "/assets");
    LocalAds& ads_ = install_ads(*eng, AdOutcome::Fail);
    EXPECT_FALSE(MainScreenController::AdListenerActivated);
    for (int i = 0; i < 4; ++i) {
        eng->load_scene_now(0);
        frames(3);
        eng->load_scene_now(8);
        frames(3);
    }
    EXPECT_TRUE(MainScreenController::AdListenerActivated);
    EXPECT_EQ(ads_.listener_count(), 1);
    EXPECT_EQ(ads_.initialize_count(), 4);
    EXPECT_EQ(logsink::count("Ad service initialised: game 4821937, test mode off"), 4)
        << "the game identifier comes from assets/config.json";

    // The first main screen is long gone: a failed advert reaches its listener, which
    // finds nothing to show and shows nothing on the screen that is loaded now.
    eng->load_scene_now(0);
    frames(60);
    ASSERT_TRUE(ads().is_ready("AddProTokens"));
    ads().show("AddProTokens");
    frames(3);
    auto* now = eng->find_component<MainScreenController>();
    ASSERT_NE(now, nullptr);
    ASSERT_TRUE(now->LoadAdFailedText);
    EXPECT_FALSE(now->LoadAdFailedText->active_self());
}

// The waiting routine (nothing in the game starts it): it asks every frame and shows the
// placement once, in the first frame it is ready, then ends.
TEST_F(MenusTest, WaitForAdShowsThePlacementOnceWhenItBecomesReady) {
    start(TB_SOURCE_DIR "/assets");
    LocalAds& ads_ = install_ads(*eng, AdOutcome::Finish);
    eng->load_scene_now(0);
    frames(1);
    auto* screen = eng->find_component<MainScreenController>();
    ASSERT_NE(screen, nullptr);
    ASSERT_FALSE(ads().is_ready("AddProTokens")) << "the placement needs a moment after initialising";
    screen->start_routine(screen->WaitForAd("AddProTokens"));
    int waited = 0;
    while (!ads_.showing() && waited < 120) {
        frames(1);
        ++waited;
    }
    ASSERT_TRUE(ads_.showing());
    EXPECT_GT(waited, 1) << "it waited for the placement instead of failing at once";
    EXPECT_EQ(ads_.showing_placement(), "AddProTokens");
    EXPECT_EQ(logsink::count("Advert AddProTokens is not ready"), 0) << "it never asked to show too early";
    // Played to the end: the reward arrives and the routine, long ended, shows nothing again.
    frames(60 * 8);
    EXPECT_FALSE(ads_.showing());
    EXPECT_EQ(prefs().get_int("ProTokens", 0), 2);
    EXPECT_FALSE(screen->LoadAdFailedText->active_self());
}

// Trouble with the store is told on the main screen, once a run, with where a damaged file went.
TEST_F(MenusTest, StoreTroubleIsToldOnceARunOnTheMainScreen) {
    start(TB_SOURCE_DIR "/assets");
    install_ads(*eng, AdOutcome::Fail);
    std::filesystem::create_directories(dir / "cases");
    std::ofstream(dir / "cases" / "afile") << "not a folder";
    struct Case {
        const char* name;
        std::string damaged;  // bytes put in the file first ("" for none)
        std::string path;
        std::string told;  // what the notice must hold ("" for no notice)
    };
    const Case cases[] = {
        {"a good store", "", (dir / "cases" / "good.sqlite3").string(), ""},
        {"a damaged store", "garbage that is no database", (dir / "cases" / "damaged.sqlite3").string(),
         "Your saved progress was damaged: it was moved to " + (dir / "cases" / "damaged.sqlite3.broken-").string()},
        {"an unusable place", "", (dir / "cases" / "afile" / "prefs.sqlite3").string(),
         "Progress cannot be saved this run and is kept in memory only (cannot create its folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainScreenController::StoreNoticeShown = false;  // a new run
        if (!c.damaged.empty()) std::ofstream(c.path) << c.damaged;
        set_prefs(std::make_unique<PreferenceStore>(c.path));
        for (int visit = 0; visit < 2; ++visit) {
            eng->load_scene_now(0);
            frames(2);
            auto* screen = eng->find_component<MainScreenController>();
            ASSERT_NE(screen, nullptr);
            ASSERT_TRUE(screen->StoreNotice && screen->StoreNoticeText);
            bool shown = screen->StoreNotice->active_self();
            if (visit == 0 && !c.told.empty()) {
                EXPECT_TRUE(shown);
                EXPECT_NE(screen->StoreNoticeText->text.find(c.told), std::string::npos)
                    << screen->StoreNoticeText->text;
            } else {
                EXPECT_FALSE(shown) << "visit " << visit;
            }
        }
    }
}

class LoaderTest : public MenusTest {
protected:
    // 0 a stand-in main screen, 1 the loader, 2..5 small maps, 6 a map whose file is
    // broken, 7 the map selection.
    void SetUp() override {
        MenusTest::SetUp();
        write("scenes/scenes.json",
              R"({"scenes": ["menu.json", "loader.json", "m2.json", "m3.json", "m4.json", "m5.json",
                                                   "broken.json", "select.json"]})");
        write("scenes/menu.json", R"({"objects": [{"name": "Menu"}]})");
        write("scenes/loader.json", R"({"objects": [
            {"name": "Loader", "components": [{"type": "LevelLoader", "slider": "/Bar", "maps": [2, 3, 4, 5, 6],
                                               "MapNotice": "/Notice"}]},
            {"name": "Bar", "components": [{"type": "Slider"}]},
            {"name": "Notice", "active": false}]})");
        write("scenes/broken.json", R"({"objects": [{"name": "Map6", "position": [1e400, 0, 0]}]})");
        write("scenes/select.json", R"({"objects": [{"name": "Select"}]})");
        for (int m = 2; m <= 5; ++m)
            write("scenes/m" + std::to_string(m) + ".json",
                  R"({"objects": [{"name": "Map)" + std::to_string(m) + R"("}]})");
        write("config.json", R"({"ads": {"game_id": "1234567"}})");
        start((dir / "assets").string());
    }
    Slider* bar() {
        auto* o = eng->find_by_name("Bar");
        return o ? o->get_component<Slider>() : nullptr;
    }
};

TEST_F(LoaderTest, LoadsTheStoredMapOrMapThreeAndLeadsBackFromAnyOtherNumber) {
    struct Case {
        int stored;
        int expect_scene;
    };  // stored -1: never written; 7: refused
    const Case cases[] = {
        {-1, 3}, {5, 5}, {2, 2}, {42, 7},  // not in the build
        {0, 7},                            // a menu
        {1, 7},                            // the loader itself
        {7, 7},                            // the map selection
        {6, 7},                            // a battle map whose file cannot be loaded
    };
    for (Case c : cases) {
        SCOPED_TRACE("Map " + std::to_string(c.stored));
        logsink::clear();
        if (c.stored >= 0) prefs().set_int("Map", c.stored);
        eng->load_scene_now(1);
        frames(60);
        if (c.expect_scene == 7) {
            // The loader says so for a moment, then the player chooses again.
            ASSERT_EQ(eng->active_scene_index(), 1);
            auto* notice = eng->find_path("/Notice");
            ASSERT_NE(notice, nullptr);
            EXPECT_TRUE(notice->active_self());
            EXPECT_TRUE(
                logsink::contains("Map " + std::to_string(c.stored) + " cannot be loaded; back to the map selection"));
            EXPECT_EQ(eng->find_component<LevelLoader>()->d, 0) << "the load is started once, not retried";
            frames(int(LevelLoader::kNoticeSeconds * 60) + 5);
        }
        EXPECT_EQ(eng->active_scene_index(), c.expect_scene);
    }
}

// Reads the loader's slider late in every frame, before the scene switch at the frame's end.
struct SliderProbe : EngineSystem {
    std::vector<float> values;  // one a frame while the loader is there
    const char* name() const override { return "probe"; }
    void after_late_update() override {
        if (auto* o = Engine::instance().find_by_name("Bar")) values.push_back(o->get_component<Slider>()->value);
    }
};

TEST_F(LoaderTest, WaitsHalfASecondThenTheSliderFollowsProgressOverNinetyPercent) {
    auto& probe = eng->add_system<SliderProbe>();
    eng->load_scene_now(1);
    frames(120);
    EXPECT_EQ(eng->active_scene_index(), 3);
    const auto& v = probe.values;
    auto first_move = std::find_if(v.begin(), v.end(), [](float x) { return x > 0; });
    ASSERT_NE(first_move, v.end());
    // 0.5 s at 1/60 s a frame: the countdown takes 30 frames, the load starts in the next.
    int frame = int(first_move - v.begin()) + 1;
    EXPECT_GE(frame, 31);
    EXPECT_LE(frame, 33);
    for (size_t i = 1; i < v.size(); ++i) EXPECT_GE(v[i], v[i - 1]) << "frame " << i + 1;
    EXPECT_FLOAT_EQ(v.back(), 1.0f) << "full once the progress reaches 0.9, before the switch";
    EXPECT_TRUE(std::any_of(v.begin(), v.end(), [](float x) { return x > 0.1f && x < 0.9f; }))
        << "the slider moves through the load";
}

TEST_F(LoaderTest, NothingLoadsWhileTimeIsStopped) {
    eng->set_time_scale(0);
    eng->load_scene_now(1);
    frames(240);
    EXPECT_EQ(eng->active_scene_index(), 1);
    EXPECT_EQ(bar()->value, 0.0f);
    EXPECT_EQ(eng->find_component<LevelLoader>()->d, 1);
    eng->set_time_scale(1);
    frames(60);
    EXPECT_EQ(eng->active_scene_index(), 3);
}

}  // namespace
