/*
 * Checks the rules that tie saved progress to the tank catalogue: which kind an index or a saved
 * text means, how stored totals are added up, and how a tank is chosen for battle and for display.
 * The plain rules are tested as tables of inputs and results. The tests that touch saved values
 * run on SavedProgress, write the keys they need, call the rule, and often reopen the store before
 * reading back, so that they check what was saved as well as what was returned.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>

#include "core/prefs_keys.h"
#include "core/progress_rules.h"
#include "core/tank_catalogue.h"
#include "platform/engine/log.h"
#include "platform/prefs/preference_store.h"
#include "support/temp_prefs.h"

namespace {

// A real preference store in a fresh folder per test.
class SavedProgress : public TempPrefsTest {
protected:
    SavedProgress() : TempPrefsTest("core") {}
    // The log echo is switched off before the base class sets up, so its setup is quiet too.
    void SetUp() override {
        logsink::set_echo(false);
        TempPrefsTest::SetUp();
    }
};

}  // namespace

// Indexes 0 to 5 each have a kind. The first index past them, a negative one and a far one all
// give the base tank instead of reading outside the catalogue.
TEST(TankCatalogue, GarageIndexSavesItsKindAndAnyOtherIndexTheBaseTank) {
    struct Case {
        int index;
        const char* text;
    };
    // The first entry alone spells out Case: it fixes the list's element type, and the bare braces
    // after it convert to that type.
    for (Case c : {Case{0, "BaseTank"},
                   {1, "RapidFireTank"},
                   {2, "OneShotOneKillTank"},
                   {3, "MissileLauncherTank"},
                   {4, "DoubleBarrelTank"},
                   {5, "BigHitTank"},
                   {6, "BaseTank"},
                   {-1, "BaseTank"},
                   {100, "BaseTank"}})
        EXPECT_STREQ(kind_text(kind_for_garage_index(c.index)), c.text) << "index " << c.index;
}

// The texts are what saved progress holds under "TankName": a saved choice keeps its kind
// only while they stay as they are, exact and case-sensitive.
TEST(TankCatalogue, ASavedKindTextFindsItsKindAndEverythingElseIsTheBaseTank) {
    struct Case {
        const char* saved;
        int garage_index;
    };
    // The last entries are near misses: other letter case, a space after or before, and part of a
    // name. None is trimmed or folded into a match.
    for (Case c : {Case{"RapidFireTank", 1},
                   {"OneShotOneKillTank", 2},
                   {"MissileLauncherTank", 3},
                   {"DoubleBarrelTank", 4},
                   {"BigHitTank", 5},
                   {"BaseTank", 0},
                   {"", 0},
                   {"bighittank", 0},
                   {"BIGHITTANK", 0},
                   {"BigHitTank ", 0},
                   {" RapidFireTank", 0},
                   {"Tank", 0}})
        EXPECT_EQ(garage_index(kind_from_text(c.saved)), c.garage_index) << '"' << c.saved << '"';
}

// An empty text, as read with an empty default for a missing key, counts as locked.
TEST(TankCatalogue, OnlyTheExactTextUnlockedCountsAsUnlocked) {
    EXPECT_TRUE(is_unlocked("Unlocked"));
    for (const char* v : {"", "Locked", "unlocked", "UNLOCKED", "Unlocked ", "yes"}) EXPECT_FALSE(is_unlocked(v)) << v;
}

TEST_F(SavedProgress, AddingToAStoredIntegerReadsTheCurrentValueFirst) {
    EXPECT_EQ(add_to_stored_int(keys::TotalGold, 5), 5) << "a missing key reads as 0";
    // The sum must start from this 40 and not from the 5 returned above: 40 + 3 is 43. A total
    // cached between calls would give 8.
    prefs().set_int(keys::TotalGold, 40);  // another component wrote meanwhile
    EXPECT_EQ(add_to_stored_int(keys::TotalGold, 3), 43);
    EXPECT_EQ(add_to_stored_int(keys::TotalGold, -43), 0);
    reopen_prefs();
    // The default of -1 differs from the expected 0, so a key that was lost on reopening would
    // fail here.
    EXPECT_EQ(prefs().get_int(keys::TotalGold, -1), 0);
}

// Totals are held at the 32-bit limits rather than wrapping round to the other end.
TEST(ProgressRules, SumsSaturateAtTheLimitsAndAreExactBelowThem) {
    struct Case {
        int32_t a, b, sum;
    };
    // The first three rows step over the upper limit: one below it, exactly on it, and one past
    // it, which is held. Operands of opposite sign cannot overflow, so INT32_MIN + INT32_MAX is
    // exactly -1.
    const Case cases[] = {
        {INT32_MAX - 4, 3, INT32_MAX - 1},
        {INT32_MAX - 3, 3, INT32_MAX},
        {INT32_MAX - 2, 3, INT32_MAX},
        {INT32_MAX, 1, INT32_MAX},
        {INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MAX, 0, INT32_MAX},
        {INT32_MIN + 3, -3, INT32_MIN},
        {INT32_MIN + 2, -3, INT32_MIN},
        {INT32_MIN, -1, INT32_MIN},
        {INT32_MIN, INT32_MAX, -1},
        {-5, 3, -2},
        {0, 0, 0},
    };
    for (Case c : cases) EXPECT_EQ(saturating_add(c.a, c.b), c.sum) << c.a << " + " << c.b;
}

// The exact sum would be one past the limit. The stored value must be the held one too, not just
// the returned one.
TEST_F(SavedProgress, AddingToAStoredTotalNearTheLimitStopsAtIt) {
    prefs().set_int(keys::ProTokens, INT32_MAX - 1);
    EXPECT_EQ(add_to_stored_int(keys::ProTokens, 2), INT32_MAX);
    reopen_prefs();
    EXPECT_EQ(prefs().get_int(keys::ProTokens, 0), INT32_MAX);
}

// Choosing a tank for battle has side effects: DoubleBarrelTank and BigHitTank cost one token
// each, and without a token the saved name is replaced.
TEST_F(SavedProgress, BattleTankChoiceByKindAndTokens) {
    // tokens: nullopt = key absent. After: expected "TankName" and "ProTokens" (nullopt = absent).
    struct Case {
        std::optional<std::string> tank_name;
        std::optional<int> tokens;
        TankKind kind;
        bool notice;
        std::optional<std::string> tank_name_after;
        std::optional<int> tokens_after;
    };
    // With 5 tokens BigHitTank is played and 4 remain. With 0, a negative count or no key, the
    // base tank is played, the notice is asked for and "BaseTank" is saved, while the tokens stay
    // as they were, absent or -2 included. An unknown text also plays the base tank, but without a
    // notice and without being overwritten.
    const Case cases[] = {
        {std::nullopt, std::nullopt, TankKind::BaseTank, false, std::nullopt, std::nullopt},
        {"BaseTank", 3, TankKind::BaseTank, false, "BaseTank", 3},
        {"RapidFireTank", 0, TankKind::RapidFireTank, false, "RapidFireTank", 0},
        {"OneShotOneKillTank", std::nullopt, TankKind::OneShotOneKillTank, false, "OneShotOneKillTank", std::nullopt},
        {"MissileLauncherTank", 2, TankKind::MissileLauncherTank, false, "MissileLauncherTank", 2},
        {"DoubleBarrelTank", 1, TankKind::DoubleBarrelTank, false, "DoubleBarrelTank", 0},
        {"BigHitTank", 5, TankKind::BigHitTank, false, "BigHitTank", 4},
        {"DoubleBarrelTank", 0, TankKind::BaseTank, true, "BaseTank", 0},
        {"BigHitTank", std::nullopt, TankKind::BaseTank, true, "BaseTank", std::nullopt},
        {"BigHitTank", -2, TankKind::BaseTank, true, "BaseTank", -2},
        {"bigHitTank", 0, TankKind::BaseTank, false, "bigHitTank", 0},
        {"Whatever", 1, TankKind::BaseTank, false, "Whatever", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tank_name.value_or("<absent>") + " tokens " +
                     (c.tokens ? std::to_string(*c.tokens) : "<absent>"));
        // Wiping makes the absent keys of a case truly absent, whatever the case before it wrote.
        wipe_prefs();
        if (c.tank_name) prefs().set_text(keys::TankName, *c.tank_name);
        if (c.tokens) prefs().set_int(keys::ProTokens, *c.tokens);
        BattleTankChoice got = choose_battle_tank(prefs().get_text(keys::TankName, ""));
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.show_insufficient_tokens_notice, c.notice);
        reopen_prefs();
        EXPECT_EQ(prefs().has(keys::TankName), c.tank_name_after.has_value());
        if (c.tank_name_after) { EXPECT_EQ(prefs().get_text(keys::TankName, "?"), *c.tank_name_after); }
        EXPECT_EQ(prefs().has(keys::ProTokens), c.tokens_after.has_value());
        if (c.tokens_after) { EXPECT_EQ(prefs().get_int(keys::ProTokens, -99), *c.tokens_after); }
    }
}

TEST_F(SavedProgress, ADoubleBarrelBattleUsesTheLastTokenAndTheNextFallsBack) {
    prefs().set_text(keys::TankName, "DoubleBarrelTank");
    prefs().set_int(keys::ProTokens, 1);
    EXPECT_EQ(choose_battle_tank(prefs().get_text(keys::TankName, "")).kind, TankKind::DoubleBarrelTank);
    // The first call took the only token, so this one finds 0 although the same kind is still
    // saved.
    BattleTankChoice again = choose_battle_tank(prefs().get_text(keys::TankName, ""));
    EXPECT_EQ(again.kind, TankKind::BaseTank);
    EXPECT_TRUE(again.show_insufficient_tokens_notice);
    EXPECT_EQ(prefs().get_text(keys::TankName, ""), "BaseTank");
    EXPECT_EQ(prefs().get_int(keys::ProTokens, -1), 0);
}

// The menus' counterpart of the battle choice: it needs a token for the same two kinds but leaves
// the count alone.
TEST_F(SavedProgress, DisplayIndexFallsBackForAProKindWithoutTokensAndNeverTakesOne) {
    struct Case {
        std::optional<std::string> name;
        std::optional<int> tokens;
        int index;
        std::optional<std::string> name_after;
    };
    // BigHitTank with 2 tokens shows index 5 and keeps both. With 0 it shows index 0 and the saved
    // name becomes "BaseTank". "Tiger" also shows index 0, but its text is kept.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 0, std::nullopt},
        {"RapidFireTank", std::nullopt, 1, "RapidFireTank"},
        {"OneShotOneKillTank", 0, 2, "OneShotOneKillTank"},
        {"MissileLauncherTank", 0, 3, "MissileLauncherTank"},
        {"DoubleBarrelTank", 1, 4, "DoubleBarrelTank"},
        {"BigHitTank", 2, 5, "BigHitTank"},
        {"BigHitTank", 0, 0, "BaseTank"},
        {"DoubleBarrelTank", std::nullopt, 0, "BaseTank"},
        {"Tiger", 0, 0, "Tiger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("<absent>"));
        wipe_prefs();
        if (c.name) prefs().set_text(keys::TankName, *c.name);
        if (c.tokens) prefs().set_int(keys::ProTokens, *c.tokens);
        EXPECT_EQ(display_tank_index(prefs().get_text(keys::TankName, "")), c.index);
        EXPECT_EQ(prefs().has(keys::TankName), c.name_after.has_value());
        if (c.name_after) { EXPECT_EQ(prefs().get_text(keys::TankName, ""), *c.name_after); }
        EXPECT_EQ(prefs().has(keys::ProTokens), c.tokens.has_value()) << "the display never writes tokens";
        if (c.tokens) { EXPECT_EQ(prefs().get_int(keys::ProTokens, -99), *c.tokens); }
    }
}
