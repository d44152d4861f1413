#include <functional>
#include <optional>

#include "core/prefs_keys.h"
#include "offline/EnemySpawner.h"
#include "offline/PauseMenuOffline.h"
#include "offline/PlayerHealth.h"
#include "offline/ScoreKeeperOffline.h"
#include "offline/battle_fixture.h"
#include "platform/ads/local_ads.h"
#include "platform/engine/app_life.h"
#include "prefs/write_log.h"

namespace {

// Map 3 as the player gets it, with its real end screen and panels.
class Map3 : public BattleTest {
public:
    ScoreKeeperOffline* keeper = nullptr;
    PauseMenuOffline* menu = nullptr;
    // Both pointers belong to the scene just loaded, so they are looked up again on every call and
    // must not be used after another load.
    void open_map() {
        eng->load_scene_now(3);
        frames(1);
        keeper = eng->find_component<ScoreKeeperOffline>();
        menu = eng->find_component<PauseMenuOffline>();
        ASSERT_TRUE(keeper && menu);
    }
    std::string text(const char* path) { return eng->find_path(path)->get_component<TextLabel>()->text; }
    bool shown(const char* path) { return eng->find_path(path)->active_self(); }
    // Keeps a key that was never written apart from one holding 0, a difference several tests
    // below rely on.
    std::optional<int> stored(const char* key) {
        return prefs().has(key) ? std::optional<int>(prefs().get_int(key, 0)) : std::nullopt;
    }
    // Call this after open_map(): a new score keeper sets all three counters back to zero.
    void earn(int score, int exp, int gold) {
        ScoreKeeperOffline::score = score;
        ScoreKeeperOffline::EXPEarned = exp;
        ScoreKeeperOffline::goldEarned = gold;
    }
};

constexpr const char* kScore = "/Menus/EndScreen/Box/scoreText";
constexpr const char* kBest = "/Menus/EndScreen/Box/HighScoreText";
constexpr const char* kExp = "/Menus/EndScreen/Box/ExpEarnedText";
constexpr const char* kGold = "/Menus/EndScreen/Box/goldEarnedText";
constexpr const char* kMarker = "/Menus/EndScreen/Box/NHStext";

}  // namespace

TEST_F(Map3, FirstDeathWithNothingEarnedFillsTheFourLinesAndWritesOnlyTheTotals) {
    open_map();
    PlayerHealth::isDead = true;
    frames(1);
    EXPECT_EQ(text(kScore), "Score: 0");
    EXPECT_EQ(text(kBest), "Highest Score: 0");
    EXPECT_EQ(text(kExp), "EXP Earned: 0");
    EXPECT_EQ(text(kGold), "Gold Earned: 0");
    EXPECT_FALSE(shown(kMarker)) << "0 is not above the stored 0";
    // The best score is written only when beaten, whereas both totals are written even when the
    // battle added 0 to them.
    EXPECT_FALSE(prefs().has(keys::HighScore));
    EXPECT_EQ(stored(keys::TotalEXP), 0);
    EXPECT_EQ(stored(keys::TotalGold), 0);
}

TEST_F(Map3, BestScoreIsReplacedOnlyWhenBeatenAndTheMarkerSaysSo) {
    struct Case {
        std::optional<int> best;
        int score;
        int best_after;
        bool marker;
        const char* line;
    };
    // A tie (5 against 5) is not a new best. With no stored key the best counts as 0, so a score
    // of 3 beats it and creates the key.
    for (Case c : {Case{5, 5, 5, false, "Highest Score: 5"},
                   {5, 6, 6, true, "Highest Score: 6"},
                   {9, 2, 9, false, "Highest Score: 9"},
                   {std::nullopt, 3, 3, true, "Highest Score: 3"}}) {
        SCOPED_TRACE(testing::Message() << "best " << c.best.value_or(-1) << " score " << c.score);
        wipe_prefs();
        if (c.best) prefs().set_int(keys::HighScore, *c.best);
        // open_map() steps a frame, and a flag still raised from the previous case would settle
        // the battle there, before earn() has set the score.
        PlayerHealth::isDead = false;
        open_map();
        earn(c.score, 4, 4);
        PlayerHealth::isDead = true;
        frames(1);
        EXPECT_EQ(text(kScore), "Score: " + std::to_string(c.score));
        EXPECT_EQ(text(kBest), c.line);
        EXPECT_EQ(shown(kMarker), c.marker);
        EXPECT_EQ(stored(keys::HighScore), c.best || c.marker ? std::optional<int>(c.best_after) : std::nullopt);
    }
}

TEST_F(Map3, ARaisedFlagOverManyFramesSettlesOnceIntoTheStoredTotals) {
    prefs().set_int(keys::TotalEXP, 10);
    prefs().set_int(keys::TotalGold, 250);
    open_map();
    earn(7, 3, 3);
    PlayerHealth::isDead = true;
    // This frame settles: EXP becomes 10 + 3 = 13 and gold 250 + 3 = 253. If a later frame settled
    // again, the gold written below would change from 100 to 103, or back to 253.
    frames(1);
    // Another screen writes the gold meanwhile; the settlement must not be repeated or undo it.
    prefs().set_int(keys::TotalGold, 100);
    frames(120);
    // The once-only rule must also hold for a direct call, not just for the per-frame check.
    keeper->EndGame();
    EXPECT_EQ(stored(keys::TotalEXP), 13);
    EXPECT_EQ(stored(keys::TotalGold), 100);
    EXPECT_EQ(text(kExp), "EXP Earned: 3");
    EXPECT_EQ(text(kGold), "Gold Earned: 3");
}

// Stored totals near the integer limit: the sum stops at the limit instead of wrapping round
// to a negative total.
TEST_F(Map3, TotalsNearTheIntegerLimitStopAtIt) {
    struct Case {
        int32_t stored;
        int earned;
        int32_t after;
    };
    // MAX - 4 plus 3 stays below the limit, MAX - 3 plus 3 lands exactly on it, and MAX - 2 plus 3
    // would pass it by one and is held. The last row shows that a negative stored total is added
    // to as it stands: -10 + 3 = -7.
    const Case cases[] = {{INT32_MAX - 4, 3, INT32_MAX - 1}, {INT32_MAX - 3, 3, INT32_MAX},
                          {INT32_MAX - 2, 3, INT32_MAX},     {INT32_MAX, 3, INT32_MAX},
                          {INT32_MAX, 0, INT32_MAX},         {-10, 3, -7}};
    for (Case c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " + " << c.earned);
        PlayerHealth::isDead = false;
        prefs().set_int(keys::TotalEXP, c.stored);
        prefs().set_int(keys::TotalGold, c.stored);
        open_map();
        earn(0, c.earned, c.earned);
        PlayerHealth::isDead = true;
        frames(1);
        EXPECT_EQ(stored(keys::TotalEXP), c.after);
        EXPECT_EQ(stored(keys::TotalGold), c.after);
        // The label shows what the battle earned, even where the limit let less or nothing into
        // the total.
        EXPECT_EQ(text(kGold), "Gold Earned: " + std::to_string(c.earned));
    }
}

// The settlement is one transaction of the store, in its order (best score, EXP, gold): a
// fault at the last write keeps none of them, so the totals can never drift apart.
TEST_F(Map3, TheSettlementWritesItsThreeValuesTogetherOrNotAtAll) {
    const std::string file = (dir / "prefs.sqlite3").string();
    prefs().set_int(keys::HighScore, 2);
    prefs().set_int(keys::TotalEXP, 10);
    prefs().set_int(keys::TotalGold, 20);
    // The good round runs first and puts the starting values back, so both rounds begin from 2, 10
    // and 20.
    for (bool fault : {false, true}) {
        SCOPED_TRACE(fault ? "the gold's write fails" : "all three written");
        PlayerHealth::isDead = false;
        open_map();
        // Recording starts after the map is open, so the log holds the settlement's writes and
        // none from loading.
        store_probe::record_writes(file);
        // Gold is the last of the three writes. Failing it means the best score and EXP were
        // already written inside the transaction and have to be rolled back.
        if (fault) store_probe::fail_writes_of(file, keys::TotalGold);
        logsink::clear();
        earn(9, 4, 4);
        PlayerHealth::isDead = true;
        frames(1);
        EXPECT_EQ(text(kScore), "Score: 9") << "the end screen is filled either way";
        // The open store is released before a new one opens the same file, so the checks below
        // cannot be answered from the old store's memory.
        set_prefs(nullptr);  // what reached the file
        set_prefs(std::make_unique<PreferenceStore>(file));
        if (fault) {
            EXPECT_TRUE(logsink::contains("The battle's score, EXP and gold could not be saved"));
            // The log is filled by triggers inside the same transaction, so the rollback also
            // removes the entries for the two writes that had succeeded.
            EXPECT_EQ(store_probe::writes(file), std::vector<std::string>{});
            EXPECT_EQ(stored(keys::HighScore), 2);
            EXPECT_EQ(stored(keys::TotalEXP), 10);
            EXPECT_EQ(stored(keys::TotalGold), 20);
        } else {
            EXPECT_EQ(store_probe::writes(file), (std::vector<std::string>{"HighScore", "TotalEXP", "TotalGold"}));
            EXPECT_EQ(stored(keys::HighScore), 9);
            EXPECT_EQ(stored(keys::TotalEXP), 14);
            EXPECT_EQ(stored(keys::TotalGold), 24);
            prefs().set_int(keys::HighScore, 2);
            prefs().set_int(keys::TotalEXP, 10);
            prefs().set_int(keys::TotalGold, 20);
            // The triggers have to go together with their table: one left behind would make later
            // writes fail on the missing table. Dropping both also lets the next round record into
            // an empty log.
            store_probe::exec(file, "DROP TABLE write_log; DROP TRIGGER log_insert; DROP TRIGGER log_update;");
        }
    }
}

TEST_F(Map3, ANewScoreKeeperStartsFromZero) {
    // Set before the map opens on purpose, as leftovers of an earlier battle that the new keeper
    // has to clear.
    earn(40, 12, 12);
    open_map();
    EXPECT_EQ(ScoreKeeperOffline::score, 0);
    EXPECT_EQ(ScoreKeeperOffline::EXPEarned, 0);
    EXPECT_EQ(ScoreKeeperOffline::goldEarned, 0);
}

// The menu's states and the time scale each operation leaves.
TEST_F(Map3, PauseContinueLeaveAndConfirmFollowTheTimeScaleTable) {
    // One press, followed by the time scale and the visibility of the three panels expected one
    // frame later.
    struct Step {
        void (PauseMenuOffline::*op)();
        float scale;
        bool pause, confirm, end;
    };
    using P = PauseMenuOffline;
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Cancelling returns to the pause panel with time still stopped. In the last case
    // ContinueButton, which normally sets the scale to 1, must leave it at 0 and keep the end
    // screen, because the battle is over.
    const Case cases[] = {
        {"pause then continue",
         {{&P::PauseButton, 0, true, false, false}, {&P::ContinueButton, 1, false, false, false}}},
        {"pause, leave, cancel",
         {{&P::PauseButton, 0, true, false, false},
          {&P::PauseMenuMainMenuButton, 0, true, true, false},
          {&P::confirmNo, 0, true, false, false}}},
        {"pause, leave, confirm",
         {{&P::PauseButton, 0, true, false, false},
          {&P::PauseMenuMainMenuButton, 0, true, true, false},
          {&P::confirmYes, 0, false, false, true}}},
        {"continue after the end",
         {{&P::PauseButton, 0, true, false, false},
          {&P::PauseMenuMainMenuButton, 0, true, true, false},
          {&P::confirmYes, 0, false, false, true},
          {&P::ContinueButton, 0, false, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case can leave the player dead and time stopped, and loading a map does not
        // start time again, so both are reset first.
        PlayerHealth::isDead = false;
        set_time_scale(1);
        open_map();
        for (const Step& s : c.steps) {
            // Through std::invoke: GCC 12's member-type check on `(menu->*op)()` reads a saved
            // `this` it only stores when the target is virtual, and reports stale stack contents.
            std::invoke(s.op, menu);
            frames(1);  // the per-frame check runs after each press
            EXPECT_EQ(eng->time_scale(), s.scale);
            EXPECT_EQ(shown("/Menus/PauseMenu"), s.pause);
            EXPECT_EQ(shown("/Menus/ConfirmLeave"), s.confirm);
            EXPECT_EQ(shown("/Menus/EndScreen"), s.end);
        }
    }
}

TEST_F(Map3, PausingAndContinuingSavesNothing) {
    open_map();
    menu->PauseButton();
    frames(30);
    menu->ContinueButton();
    frames(30);
    // Checks for the key rather than its value, since a settlement with nothing earned would still
    // write a 0.
    EXPECT_FALSE(prefs().has(keys::TotalEXP));
    EXPECT_FALSE(prefs().has(keys::TotalGold));
    EXPECT_FALSE(shown("/Menus/EndScreen"));
}

TEST_F(Map3, GivingUpSavesTheBattleLikeADeathThenPlayAgainStartsAFreshOne) {
    prefs().set_int(keys::TotalGold, 20);
    open_map();
    earn(5, 2, 2);
    menu->PauseButton();
    menu->PauseMenuMainMenuButton();
    menu->confirmYes();
    // confirmYes() does not show the panel itself; the frame that follows shows it and settles the
    // battle.
    EXPECT_FALSE(shown("/Menus/EndScreen")) << "shown at the next per-frame check";
    frames(1);
    EXPECT_TRUE(shown("/Menus/EndScreen"));
    EXPECT_EQ(stored(keys::TotalGold), 22);
    EXPECT_EQ(stored(keys::TotalEXP), 2);
    EXPECT_EQ(text(kScore), "Score: 5");
    frames(10);
    EXPECT_EQ(stored(keys::TotalGold), 22) << "once";

    menu->PlayAgain();
    // Checked before any frame runs: the press itself clears the flag and restores the time scale,
    // without waiting for the new scene.
    EXPECT_FALSE(PlayerHealth::isDead);
    EXPECT_EQ(eng->time_scale(), 1);
    frames(2);
    EXPECT_EQ(eng->active_scene_index(), 3) << "the same map again";
    EXPECT_EQ(ScoreKeeperOffline::score, 0);
    EXPECT_FALSE(shown("/Menus/EndScreen"));
    ASSERT_TRUE(eng->find_with_tag("Player")) << "a new tank";
    // And a fresh settlement is allowed.
    ScoreKeeperOffline::EXPEarned = 1;
    PlayerHealth::isDead = true;
    frames(1);
    // 2 from the first battle plus 1 from this one: the once-only rule holds per battle, not for
    // the whole run.
    EXPECT_EQ(stored(keys::TotalEXP), 3);
}

TEST_F(Map3, MainMenuFromTheEndScreenGoesHomeAtNormalSpeedWithAnAdvertOnlyWhenOneIsReady) {
    for (bool ready : {false, true}) {
        SCOPED_TRACE(ready ? "advert ready" : "no advert");
        // With the outcome Never no advert becomes ready, so the button has to go home without
        // one.
        LocalAds& provider = install_ads(*eng, ready ? AdOutcome::Finish : AdOutcome::Never);
        provider.initialize("1234567", true);
        PlayerHealth::isDead = false;
        open_map();
        frames(60);  // the provider gets its placements ready
        PlayerHealth::isDead = true;
        frames(3);
        ASSERT_EQ(eng->time_scale(), 0);
        eng->find_component<PauseMenuOffline>()->mainMenuButton();
        EXPECT_FALSE(PlayerHealth::isDead);
        EXPECT_EQ(eng->time_scale(), 1);
        EXPECT_EQ(provider.showing(), ready);
        if (ready) { EXPECT_EQ(provider.showing_placement(), "InterstitialAd"); }
        frames(2);
        // The scene changes in both rounds, so an advert on show does not hold up the way home.
        EXPECT_EQ(eng->active_scene_index(), 0);
        EXPECT_EQ(eng->time_scale(), 1);
        set_ads(nullptr);
    }
}

// Loading a map leaves a stopped time stopped: the tank does not drive, each spawner's first
// enemy (due at once) still comes but no further one, until the menu lets time run again.
TEST_F(Map3, AMapEnteredWhileTimeIsStoppedStaysFrozenUntilTimeRunsAgain) {
    set_time_scale(0);
    open_map();
    const size_t spawners = eng->find_components<EnemySpawner>().size();
    ASSERT_GT(spawners, 0u);
    SceneObject* tank = eng->find_with_tag("Player");
    ASSERT_TRUE(tank);
    Vec3 start = tank->position();
    sticks(1, 0);
    frames(60 * 20);  // longer than any spawner's interval
    EXPECT_EQ(eng->time_scale(), 0);
    EXPECT_EQ(tank->position(), start);
    // Fewer enemies would mean that the first spawn waited for time to run; more would mean that
    // the interval counted on while it was stopped.
    EXPECT_EQ(eng->find_all_with_tag("Enemy").size(), spawners) << "the one due spawn each, then none";
    // The menu was never paused here; ContinueButton sets the scale to 1 all the same.
    menu->ContinueButton();
    frames(30);
    EXPECT_GT(tank->position().x, start.x + 1) << "drives once time runs";
    sticks(0, 0);
}

// A battle left while it runs (the page hidden, the phone turned upright) comes back paused;
// one already over stays on its end screen, and coming back changes nothing more.
TEST_F(Map3, ABattleSentAwayComesBackPaused) {
    struct Case {
        const char* name;
        bool dead;
        bool pause, end;
    };
    for (Case c : {Case{"running", false, true, false}, {"over", true, false, true}}) {
        SCOPED_TRACE(c.name);
        PlayerHealth::isDead = false;
        set_time_scale(1);
        open_map();
        PlayerHealth::isDead = c.dead;
        frames(2);
        app_life::sent_away();
        app_life::came_back();
        frames(1);
        EXPECT_EQ(eng->time_scale(), 0);
        EXPECT_EQ(shown("/Menus/PauseMenu"), c.pause);
        EXPECT_EQ(shown("/Menus/EndScreen"), c.end);
        if (c.pause) {
            menu->ContinueButton();
            frames(3);
            EXPECT_EQ(eng->time_scale(), 1) << "the same departure paused it twice";
        }
    }
}

// The program sent away mid-battle and never back (a page reloaded, an app killed in the
// background): the next start settles the battle as given up from what it had earned when it
// was sent away, later departures counting; and only once, however often the game starts.
TEST_F(Map3, ABattleLeftForGoodIsSettledOnceAtTheNextStart) {
    prefs().set_together({{keys::TotalGold, 100}, {keys::TotalEXP, 40}, {keys::HighScore, 30}});
    PlayerHealth::isDead = false;
    open_map();
    earn(20, 2, 2);
    app_life::sent_away();
    app_life::came_back();
    earn(50, 5, 6);  // a kill or two more, then sent away for good
    app_life::sent_away();
    reopen_prefs();  // what reached the file, as the next start finds it
    eng->load_scene_now(0);  // nothing of the battle runs again
    frames(1);
    app_life::came_back();
    EXPECT_EQ(stored(keys::TotalGold), 100) << "nothing paid before the next start";
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(testing::Message() << "start " << start + 1);
        ScoreKeeperOffline::SettleLeftBattle();
        reopen_prefs();
        EXPECT_EQ(stored(keys::TotalGold), 106);
        EXPECT_EQ(stored(keys::TotalEXP), 45);
        EXPECT_EQ(stored(keys::HighScore), 50);
        EXPECT_EQ(stored(keys::LeftBattle), 0);
    }
}

// A battle sent away and then played to its end, or given up through the pause menu, is paid
// at its end and not again at the next start; one never sent away leaves nothing to settle.
TEST_F(Map3, ABattleThatEndsAfterADepartureIsPaidOnlyAtItsEnd) {
    struct Case {
        const char* name;
        bool sent_away;
        bool give_up;
    };
    for (Case c : {Case{"sent away, then killed", true, false}, {"sent away, then given up", true, true},
                   {"never sent away", false, false}}) {
        SCOPED_TRACE(c.name);
        wipe_prefs();
        prefs().set_int(keys::TotalGold, 10);
        PlayerHealth::isDead = false;
        set_time_scale(1);
        open_map();
        earn(7, 3, 3);
        if (c.sent_away) {
            app_life::sent_away();
            app_life::came_back();
            frames(1);
            menu->ContinueButton();
        }
        earn(9, 4, 4);
        if (c.give_up) keeper->EndGame();
        else PlayerHealth::isDead = true;
        frames(1);
        ScoreKeeperOffline::SettleLeftBattle();
        reopen_prefs();
        EXPECT_EQ(stored(keys::TotalGold), 14);
        EXPECT_EQ(stored(keys::TotalEXP), 4);
        EXPECT_EQ(stored(keys::LeftBattle), c.sent_away ? std::optional<int>(0) : std::nullopt);
    }
}
