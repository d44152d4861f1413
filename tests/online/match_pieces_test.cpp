// The match's pieces that need no network: the lobby and length buttons, the kill line and
// scoreboard row texts, the server's name cleaning and shot bookkeeping, and the plain
// records read from templates.
#include <gtest/gtest.h>

#include <memory>

#include "online/combat/PlayerWeapon.h"
#include "online/combat/ShotCheck.h"
#include "online/combat/user_name.h"
#include "online/rooms/GameTimer.h"
#include "online/rooms/KillFeedItem.h"
#include "online/rooms/LobbyPanel.h"
#include "online/match/MatchSettings.h"
#include "online/rooms/PlayerScoreBoardItem.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "support/fixed_step.h"
#include "platform/ui/rich_text.h"

namespace {

// Each test on this fixture gets its own engine, because gtest builds a new fixture object per
// test and SetUp fills it before the body runs. The bodies add a component, point its label
// references at TextLabels and read the text back. The static members of GameTimer and LobbyPanel
// belong to no engine, so they can carry values from one test to another. The plain TEST cases
// further down need no engine.
class MatchPieces : public ::testing::Test {
protected:
    void SetUp() override {
        eng = fixed_step_engine();
        eng->clear_scene();
    }
    void frames(int n) { run_frames(*eng, n); }
    // Puts each label on an object of its own. The reference points into the scene that eng owns,
    // so it is good only while that object lives.
    TextLabel& label(const char* name, bool rich = true) {
        auto& l = eng->create_object(name).add_component<TextLabel>();
        l.rich = rich;
        return l;
    }
    std::unique_ptr<Engine> eng;
};

TEST_F(MatchPieces, LengthButtonsStepWithinOneToFifteenAndWriteOnlyOnChange) {
    TextLabel& shown = label("Timer");
    shown.text = "5:00 (scene)";
    auto& t = eng->create_object("Length").add_component<GameTimer>();
    t.timer = shown.ref<TextLabel>();
    // An ASSERT, because the presses below count from 5: three of them go 4, 3, 2.
    ASSERT_EQ(GameTimer::gameTime, 5.0f);
    for (int i = 0; i < 3; ++i) t.DecreaseButton();
    EXPECT_EQ(shown.text, "2:00");
    t.DecreaseButton();
    EXPECT_EQ(shown.text, "1:00");
    // The label already reads 1:00, so a needless rewrite of the same text would go unseen. The
    // marker text makes any write show.
    shown.text = "untouched";
    t.DecreaseButton();  // at 1 nothing happens, the label included
    EXPECT_EQ(GameTimer::gameTime, 1.0f);
    EXPECT_EQ(shown.text, "untouched");
    // From 1, fourteen presses reach 15 and the other six must leave it there.
    for (int i = 0; i < 20; ++i) t.IncreaseButton();
    EXPECT_EQ(GameTimer::gameTime, 15.0f);
    EXPECT_EQ(shown.text, "15:00");
}

TEST_F(MatchPieces, StartButtonHidesThePanelAndRaisesTheStart) {
    LobbyPanel::isMatchStarted = true;  // left from an earlier match
    SceneObject& panel = eng->create_object("Lobby");
    auto& lobby = panel.add_component<LobbyPanel>();
    // A frame passes with no button pressed, so the checks see what the panel sets up by itself.
    frames(1);
    EXPECT_EQ(LobbyPanel::lobbypanel.get(), &panel);
    EXPECT_FALSE(LobbyPanel::isMatchStarted);  // a new panel starts in the lobby
    EXPECT_FALSE(LobbyPanel::startMatch);
    // No frame runs after this call, so all three effects must be in place when it returns.
    lobby.StartMatch();
    EXPECT_FALSE(panel.active_self());
    EXPECT_TRUE(LobbyPanel::isMatchStarted);
    EXPECT_TRUE(LobbyPanel::startMatch);
}

TEST_F(MatchPieces, KillLineNamesKillerBoldVictimItalicAllRed) {
    TextLabel& line = label("Line");
    auto& item = eng->create_object("Item").add_component<KillFeedItem>();
    item.text = line.ref<TextLabel>();
    // The victim comes first and the killer second, the reverse of the order in the line shown.
    item.Setup("Ann", "Bob");
    EXPECT_EQ(line.text, "<color=red><b>Bob</b> killed <i>Ann</i>");
    // A name that looks like markup shows as typed and cannot restyle the line.
    item.Setup("</i><color=green>Eve", "<b>Mal");
    EXPECT_EQ(ui::rich_text_plain(line.text), "<b>Mal killed </i><color=green>Eve");
    // Had the typed color tag been taken as markup, Eve would come out as a green run here.
    for (auto& run : ui::parse_rich_text(line.text)) EXPECT_EQ(run.color, (Color{1, 0, 0, 1})) << run.text;
}

TEST_F(MatchPieces, ScoreboardRowShowsCountsAndASignedScore) {
    struct Case {
        const char* name;
        int kills, deaths, score;
        const char* killsText;
        const char* deathsText;
        const char* scoreText;
    };
    const Case cases[] = {
        {"Ann", 2, 5, -3, "Kills: 2", "Deaths: 5", "Score: -3"},
        {"Bob", 0, 0, 0, "Kills: 0", "Deaths: 0", "Score: 0"},
        {"<i>Cy", 12, 1, 11, "Kills: 12", "Deaths: 1", "Score: 11"},
    };
    TextLabel &name = label("Name"), &kills = label("Kills"), &deaths = label("Deaths"), &score = label("Score");
    auto& row = eng->create_object("Row").add_component<PlayerScoreBoardItem>();
    row.usernameText = name.ref<TextLabel>();
    row.killsText = kills.ref<TextLabel>();
    row.deathsText = deaths.ref<TextLabel>();
    row.scoreText = score.ref<TextLabel>();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same row is filled again for each case, so Setup must replace the earlier text, not
        // add to it.
        row.Setup(c.name, c.kills, c.deaths, c.score);
        // The label is rich, so the name is compared as it would be displayed. The counts hold no
        // markup and are compared as stored.
        EXPECT_EQ(ui::rich_text_plain(name.text), c.name);
        EXPECT_EQ(kills.text, c.killsText);
        EXPECT_EQ(deaths.text, c.deathsText);
        EXPECT_EQ(score.text, c.scoreText);
    }
    name.rich = false;  // a plain label takes the name unchanged
    row.Setup("<i>Cy", 0, 0, 0);
    EXPECT_EQ(name.text, "<i>Cy");
}

TEST(UserName, TheServerCleansWhatAClientSends) {
    struct Case {
        const char* why;
        std::string raw, clean;
    };
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // "\x85B" would read as one escape. The limit counts characters, not bytes: 23 letters and one
    // two-byte character make 24 characters in 25 bytes, and all are kept. Blanks at the end are
    // trimmed after the cut too, so 23 letters, a blank and "b" end as 23 letters. A name of
    // nothing but junk comes back empty.
    const Case cases[] = {
        {"ordinary", "Alice", "Alice"},
        {"trimmed", "  \t Bob \n", "Bob"},
        {"markup goes", "<color=red>Eve</color>", "Eve"},
        {"a lone bracket goes", "a<b", "ab"},
        {"bidi overrides and isolates go", "\xE2\x80\xAE" "evE\xE2\x81\xA6" "x\xE2\x81\xA9", "evEx"},
        {"zero-width characters go", "E\xE2\x80\x8B" "v\xE2\x80\x8D" "e\xEF\xBB\xBF", "Eve"},
        {"tag characters go", "Eve\xF3\xA0\x80\x81", "Eve"},
        {"control characters go", "Ma\x01l\x7Fl\x1B[31mory", "Mall[31mory"},
        {"C1 controls go",
         "A\xC2\x85"
         "B",
         "AB"},
        {"stray bytes go", "Zo\xFF\xC0\xE9", "Zo"},
        {"inner blanks stay", "Big  Tank", "Big  Tank"},
        {"cut at 24 characters", "abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwx"},
        {"a cut never splits a character", std::string(23, 'a') + "\xC3\xA9\xC3\xA9",
         std::string(23, 'a') + "\xC3\xA9"},
        {"no blank left at a cut", std::string(23, 'a') + " b", std::string(23, 'a')},
        {"only junk", " <> \x02 ", ""},
        {"wide characters count once", "\xE6\x88\xA6\xE8\xBB\x8A", "\xE6\x88\xA6\xE8\xBB\x8A"},
    };
    for (auto& c : cases) EXPECT_EQ(user_name::clean(c.raw), c.clean) << c.why;
}

TEST(ShotCheckTest, ShotsKeepToTheCadenceAndEachReportAnswersOneShot) {
    ShotCheck s;
    // Half a second is exact in binary, so the shot times below carry no rounding error that could
    // make a shot look early.
    const float every = 0.5f;
    EXPECT_FALSE(s.report(0.0));  // no shot yet: nothing to report
    // A burst that arrives bunched by the network is taken, a flood is not.
    int taken = 0;
    // All ten shots carry the same time, so only the burst allowance can let them through.
    for (int i = 0; i < 10; ++i) taken += s.shot(1.0, every);
    EXPECT_EQ(taken, int(ShotCheck::kBurst));
    int reports = 0;
    // A refused shot leaves nothing to report, so ten tries succeed only as often as shots were
    // taken.
    for (int i = 0; i < 10; ++i) reports += s.report(1.0);
    EXPECT_EQ(reports, int(ShotCheck::kBurst));
    // A shooter at its cadence is never refused, and each of its reports counts.
    for (int i = 1; i <= 40; ++i) {
        // Times run from 1.5 to 21.0. The burst was used up at 1.0, so the first shot here passes
        // only if one interval is enough to earn it.
        double t = 1.0 + i * every;
        ASSERT_TRUE(s.shot(t, every)) << i;
        ASSERT_TRUE(s.report(t)) << i;
        ASSERT_FALSE(s.report(t)) << i;  // one report per shot
    }
    // A shot whose report comes too late cannot be reported.
    ASSERT_TRUE(s.shot(100.0, every));
    EXPECT_FALSE(s.report(100.0 + ShotCheck::kReportWindow + 0.1));
}

TEST(MatchRecords, WeaponAndMatchSettingsReadStrictlyFromData) {
    ParseContext ctx{"<test>", "/weapon"};
    PlayerWeapon w;
    ResolveContext r;
    // Reading has two steps: parse checks the JSON and returns a function, which then writes the
    // values into the target.
    SettingCodec<PlayerWeapon>::parse(Json::parse(R"({"damage": 25, "range": 30})"), ctx)(w, r);
    EXPECT_EQ(w.damage, 25);
    EXPECT_EQ(w.range, 30.0f);
    // The JSON gave no name, so the default stays.
    EXPECT_EQ(w.name, "Missile Launcher");
    // In turn: negative damage, a fraction where a whole number is needed, negative range, an
    // unknown key, and an array in place of an object. Parse itself must throw, before any weapon
    // is touched.
    for (const char* bad : {R"({"damage": -5})", R"({"damage": 2.5})", R"({"range": -1})", R"({"speed": 1})", "[]"})
        EXPECT_THROW(SettingCodec<PlayerWeapon>::parse(Json::parse(bad), ctx), SceneLoadError) << bad;
    MatchSettings m;
    EXPECT_EQ(m.respawnTime, 3.0f);
    SettingCodec<MatchSettings>::parse(Json::parse(R"({"respawnTime": 1.5})"), ctx)(m, r);
    EXPECT_EQ(m.respawnTime, 1.5f);
    // A misspelt key must fail loudly rather than leave the default of 3 in force, and a number in
    // quotes is not converted.
    for (const char* bad : {R"({"respawnTime": -1})", R"({"respawn": 3})", R"({"respawnTime": "3"})"})
        EXPECT_THROW(SettingCodec<MatchSettings>::parse(Json::parse(bad), ctx), SceneLoadError) << bad;
}

}  // namespace
