// The local ad provider inside a real engine: readiness, the outcomes, the card and its skip
// button, delivery on the frame loop, scene changes while an advert shows, listeners that go.
#include "platform/ads/local_ads.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/ui/widgets.h"
#include "support/temp_folder.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr const char* kGameId = "1234567";

// Flattens each callback into one text such as "finished AddProTokens skipped", so a test can
// compare the event, placement and result at once.
struct Recorder : AdListener {
    std::vector<std::string> calls;
    bool in_show = false;  // set around show(): a callback must never arrive inside it
    bool called_inside_show = false;
    void note(const std::string& s) {
        // The flag only latches on, and the call is recorded either way, so the log stays complete
        // when the check fails.
        if (in_show) called_inside_show = true;
        calls.push_back(s);
    }
    void on_ad_ready(const std::string& p) override { note("ready " + p); }
    void on_ad_error(const std::string& m) override { note("error " + m); }
    void on_ad_started(const std::string& p) override { note("started " + p); }
    void on_ad_finished(const std::string& p, ShowResult r) override {
        note("finished " + p + " " +
             (r == ShowResult::Finished  ? "finished"
              : r == ShowResult::Skipped ? "skipped"
                                         : "failed"));
    }
    int count(const std::string& prefix) const {
        // rfind from position 0 matches only at the start, so "ready" counts both placements while
        // "ready AddProTokens" counts one.
        return int(std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.rfind(prefix, 0) == 0; }));
    }
};

// Each test builds its engine through start(), because the outcome is passed in when the provider
// is installed. The two scenes hold one differently named object each, which tells a test which
// scene is loaded.
class LocalAdsTest : public TempFolderTest {
protected:
    std::unique_ptr<Engine> eng;
    LocalAds* ads_ = nullptr;
    // The provider's listener count falls once a listener's owner lets go, so this member has to
    // keep the recorder alive.
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();

    LocalAdsTest() : TempFolderTest("ads") {}
    void SetUp() override {
        logsink::set_echo(false);
        TempFolderTest::SetUp();
        std::filesystem::create_directories(dir / "scenes");
        std::filesystem::create_directories(dir / "templates");
        std::ofstream(dir / "scenes/scenes.json") << R"({"scenes": ["a.json", "b.json"]})";
        std::ofstream(dir / "scenes/a.json") << R"({"objects": [{"name": "A"}]})";
        std::ofstream(dir / "scenes/b.json") << R"({"objects": [{"name": "B"}]})";
    }
    void TearDown() override {
        // The global provider is cleared before the engine it was installed on goes, and the
        // engine goes before the folder it was given.
        set_ads(nullptr);
        eng.reset();
        TempFolderTest::TearDown();
    }
    void start(AdOutcome outcome) {
        EngineOptions o;
        o.fixed_dt = kDt;
        o.assets_dir = dir.string();
        eng = std::make_unique<Engine>(o);
        ads_ = &install_ads(*eng, outcome);
        // Scene 0 is in place before the first frame. A test that starts again for another case
        // clears the provider and the engine first.
        eng->load_scene_now(0);
        ads().add_listener(rec);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng->step_frame();
    }
    // Frames until `pred` holds (at most `limit`); returns the number run.
    template <class P>
    int frames_until(P pred, int limit = 2000) {
        // Gives 0 if the predicate already holds and the limit if it never does, so the caller has
        // to check the state afterwards.
        int n = 0;
        while (!pred() && n < limit) {
            eng->step_frame();
            ++n;
        }
        return n;
    }
    void show(const std::string& placement) {
        rec->in_show = true;
        ads().show(placement);
        rec->in_show = false;
    }
    static SceneObject* card() { return Engine::instance().find_by_name("AdvertCard"); }
};

TEST_F(LocalAdsTest, PlacementsGetReadyAMomentAfterInitialisingAndNotBefore) {
    start(AdOutcome::Finish);
    // A whole second without initialize(), so the missing readiness cannot just be a late one.
    frames(60);
    EXPECT_FALSE(ads().is_ready(kPlacementRewarded)) << "nothing is ready before the service is initialised";
    ads().initialize(kGameId, false);
    frames(10);
    EXPECT_FALSE(ads().is_ready(kPlacementRewarded));
    int n = frames_until([] { return ads().is_ready(kPlacementRewarded) && ads().is_ready(kPlacementInterstitial); });
    // The count begins after the 10 frames above, so readiness has to come 21 to 69 frames after
    // initialize().
    EXPECT_GT(n, 10);
    EXPECT_LT(n, 60) << "ready within a second";
    EXPECT_EQ(rec->count("ready AddProTokens"), 1);
    EXPECT_EQ(rec->count("ready InterstitialAd"), 1);
    EXPECT_FALSE(ads().is_ready("SomethingElse"));

    // Initialising again (every main screen does) changes nothing.
    ads().initialize(kGameId, false);
    // No frame runs in between: the second call must not drop placements that are already loaded,
    // even for a moment.
    EXPECT_TRUE(ads().is_ready(kPlacementRewarded));
    EXPECT_EQ(ads_->initialize_count(), 2);
}

TEST_F(LocalAdsTest, NeverOutcomeAndABadGameIdentifierLeaveEverythingUnready) {
    struct Case {
        AdOutcome outcome;
        const char* id;
        bool error;
    };
    // Three identifiers differ from the accepted seven digits: one is too short, one has letters,
    // one is empty. The never outcome takes a good identifier and reports no error, yet nothing
    // loads.
    for (Case c : {Case{AdOutcome::Never, kGameId, false}, Case{AdOutcome::Finish, "12345", true},
                   Case{AdOutcome::Finish, "abcdefg", true}, Case{AdOutcome::Finish, "", true}}) {
        SCOPED_TRACE(std::string(ad_outcome_text(c.outcome)) + " id \"" + c.id + "\"");
        // A new recorder for each case, or errors from the case before would be counted again.
        rec = std::make_shared<Recorder>();
        set_ads(nullptr);
        eng.reset();
        start(c.outcome);
        ads().initialize(c.id, false);
        frames(300);
        EXPECT_FALSE(ads().is_ready(kPlacementRewarded));
        EXPECT_EQ(rec->count("error"), c.error ? 1 : 0);
        show(kPlacementRewarded);
        // The failure is also delivered by the frame loop, so frames have to run before the log is
        // read.
        frames(2);
        EXPECT_EQ(rec->calls.back(), "finished AddProTokens failed") << "showing an unready placement fails";
        EXPECT_EQ(card(), nullptr);
    }
}

// Each fixed outcome, for both placements: when the result comes, what it is, and the card.
TEST_F(LocalAdsTest, FixedOutcomesReportTheirResultOnTheFrameLoopAndReload) {
    struct Case {
        AdOutcome outcome;
        const char* placement;
        const char* result;
        float seconds;  // from show to result
        bool card;
    };
    // The placements differ only under Skip: the rewarded advert has to run for 3 seconds first,
    // while the interstitial gives its result at once.
    const Case cases[] = {
        {AdOutcome::Finish, kPlacementRewarded, "finished", 5.0f, true},
        {AdOutcome::Finish, kPlacementInterstitial, "finished", 5.0f, true},
        {AdOutcome::Skip, kPlacementRewarded, "skipped", 3.0f, true},
        {AdOutcome::Skip, kPlacementInterstitial, "skipped", 0.0f, true},
        {AdOutcome::Fail, kPlacementRewarded, "failed", 0.0f, false},
        {AdOutcome::Fail, kPlacementInterstitial, "failed", 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ad_outcome_text(c.outcome)) + " " + c.placement);
        rec = std::make_shared<Recorder>();
        set_ads(nullptr);
        eng.reset();
        start(c.outcome);
        ads().initialize(kGameId, true);
        frames_until([&] { return ads().is_ready(c.placement); });
        // Drops the ready calls, so the counts below belong to this one showing.
        rec->calls.clear();

        show(c.placement);
        EXPECT_FALSE(rec->called_inside_show) << "callbacks come from the frame loop, not from show()";
        EXPECT_FALSE(ads().is_ready(c.placement)) << "a shown placement is not ready until it reloads";
        // Even the skip at 0 seconds has its card here, because its result waits for a frame. A
        // failed advert has none.
        EXPECT_EQ(card() != nullptr, c.card);
        std::string want = std::string("finished ") + c.placement + " " + c.result;
        int n = frames_until([&] { return rec->count("finished") > 0; });
        EXPECT_EQ(rec->calls.back(), want);
        EXPECT_EQ(rec->count("finished"), 1);
        // The slack is two and a half frames: 5 seconds are 300 frames, so 298 to 302 pass.
        EXPECT_NEAR(n * kDt, c.seconds, 2.5 * kDt);
        EXPECT_EQ(rec->count("started"), c.card ? 1 : 0);
        frames(1);
        EXPECT_EQ(card(), nullptr) << "the card goes with the advert";
        EXPECT_FALSE(ads().is_ready(c.placement));
        frames(60);
        EXPECT_TRUE(ads().is_ready(c.placement)) << "reloaded a moment later";
    }
}

TEST_F(LocalAdsTest, TheRewardedAdvertsSkipButtonWaitsAFewSeconds) {
    start(AdOutcome::Interactive);
    ads().initialize(kGameId, false);
    frames_until([] { return ads().is_ready(kPlacementRewarded); });
    show(kPlacementRewarded);
    frames(1);
    auto* skip = Engine::instance().find_by_name("AdvertSkip")->get_component<Button>();
    auto* countdown = Engine::instance().find_by_name("AdvertCountdown")->get_component<TextLabel>();
    ASSERT_TRUE(skip && countdown);
    // The countdown rounds up: after one frame about 4.98 seconds are left and 5 is shown; further
    // down about 2.5 are left and 3 is shown.
    EXPECT_EQ(countdown->text, "Ends in 5");
    EXPECT_FALSE(skip->press()) << "not skippable at first";
    frames(int(2.5f / kDt));
    EXPECT_FALSE(skip->press());
    EXPECT_TRUE(ads_->showing());
    EXPECT_EQ(countdown->text, "Ends in 3");
    // Brings the total to about 3.1 seconds, just past the 3 at which the skip opens.
    frames(int(0.6f / kDt));
    EXPECT_TRUE(ads_->can_skip());
    EXPECT_TRUE(skip->press());
    EXPECT_FALSE(ads_->showing());
    frames(1);
    EXPECT_EQ(rec->calls.back(), "finished AddProTokens skipped");

    // Left alone, the next one runs to its end.
    frames_until([] { return ads().is_ready(kPlacementInterstitial); });
    show(kPlacementInterstitial);
    // Matched by placement, because the rewarded result from above is still in the log.
    int n = frames_until([&] { return rec->count("finished InterstitialAd") > 0; });
    EXPECT_EQ(rec->calls.back(), "finished InterstitialAd finished");
    EXPECT_NEAR(n * kDt, 5.0f, 2.5 * kDt);
}

TEST_F(LocalAdsTest, TheCardComesBackAfterASceneChangeAndTheResultStillArrives) {
    start(AdOutcome::Finish);
    ads().initialize(kGameId, false);
    frames_until([] { return ads().is_ready(kPlacementInterstitial); });
    show(kPlacementInterstitial);
    // The change takes away the old scene's objects at the end of the frame, the card among them,
    // so the provider has to build it again while the advert runs on.
    Engine::instance().load_scene(1);  // as when leaving a battle right after asking for the advert
    frames(2);
    ASSERT_EQ(Engine::instance().active_scene_index(), 1);
    ASSERT_NE(card(), nullptr) << "re-created over the new scene";
    EXPECT_TRUE(card()->get_component<Canvas>()->sort_order > 100);
    EXPECT_NE(Engine::instance().find_by_name("B"), nullptr);
    frames_until([&] { return rec->count("finished") > 0; });
    EXPECT_EQ(rec->calls.back(), "finished InterstitialAd finished");
    frames(1);
    EXPECT_EQ(card(), nullptr);
}

TEST_F(LocalAdsTest, AListenerThatWentAwayIsSkippedAndTheOthersAreStillCalled) {
    start(AdOutcome::Fail);
    auto gone = std::make_shared<Recorder>();
    ads().add_listener(gone);
    EXPECT_EQ(ads_->listener_count(), 2);
    // Dropping the last owner is the whole removal: the provider is not told, and its count still
    // falls from 2 to 1.
    gone.reset();
    EXPECT_EQ(ads_->listener_count(), 1);
    ads().initialize(kGameId, false);
    // Both the ready call and the failed result come after the listener has gone, so each delivery
    // has to pass over it.
    frames_until([] { return ads().is_ready(kPlacementRewarded); });
    show(kPlacementRewarded);
    frames(1);
    EXPECT_EQ(rec->calls.back(), "finished AddProTokens failed");
}

}  // namespace
