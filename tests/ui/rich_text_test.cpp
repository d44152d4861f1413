/*
 * Checks how a marked-up line is split into runs of text sharing one colour, weight and slant, and
 * how it reads once the markup is gone. One table drives parse_rich_text and compares whole lists
 * of runs, so text, style and run boundaries must all agree. The later tests cover
 * rich_text_plain, then join rich_text_literal with both to show that a typed name comes through
 * markup unchanged.
 */
#include "platform/ui/rich_text.h"

#include <gtest/gtest.h>

using ui::TextRun;

namespace ui {
// Readable failure messages for runs.
void PrintTo(const TextRun& r, std::ostream* os) {
    *os << "{\"" << r.text << "\"";
    // An unset colour prints no rgba part, so a failure shows it apart from a run whose colour was
    // set.
    if (r.color) *os << " rgba(" << r.color->r << "," << r.color->g << "," << r.color->b << "," << r.color->a << ")";
    *os << (r.bold ? " b" : "") << (r.italic ? " i" : "") << "}";
}
}  // namespace ui

namespace {
const Color kRed{1, 0, 0, 1};
const Color kGreenHex{0, 1, 0, 1};
// Hex 80 is 128, so the alpha is 128/255, about 0.502 rather than 0.5.
const Color kHalfBlue{0, 0, 1, 128.f / 255.f};
const Color kYellow{1, 0.92f, 0.016f, 1};

// nullopt stands for text that no colour tag covers, which is not the same as any particular
// colour.
TextRun run(std::string t, std::optional<Color> c = std::nullopt, bool b = false, bool i = false) {
    return TextRun{std::move(t), c, b, i};
}

struct Case {
    const char* name;
    const char* text;
    std::vector<TextRun> runs;
};

}  // namespace

TEST(RichText, ParsesTheTable) {
    // A closing tag ends its own style even when another was opened after it: in
    // "<b><i>x</b>y</i>z", x is bold italic, y keeps the italic alone and z is unstyled.
    const std::vector<Case> cases = {
        {"plain", "Score: 12", {run("Score: 12")}},
        {"empty", "", {}},
        {"named colour", "<color=red>Player 3</color> killed", {run("Player 3", kRed), run(" killed")}},
        {"hex colour", "<color=#00FF00>ok</color>", {run("ok", kGreenHex)}},
        {"hex with alpha", "<color=#0000FF80>x</color>", {run("x", kHalfBlue)}},
        {"quoted name, any case", "<COLOR=\"Red\">a</Color>", {run("a", kRed)}},
        {"bold and italic", "<b>B</b><i>I</i>", {run("B", std::nullopt, true), run("I", std::nullopt, false, true)}},
        {"nested",
         "<color=red>a<b>b<i>c</i></b></color>d",
         {run("a", kRed), run("b", kRed, true), run("c", kRed, true, true), run("d")}},
        {"inner colour wins, outer comes back",
         "<color=red>a<color=yellow>b</color>c</color>",
         {run("a", kRed), run("b", kYellow), run("c", kRed)}},
        {"unclosed colour runs to the end", "x <color=red>rest of it", {run("x "), run("rest of it", kRed)}},
        {"unclosed bold", "<b>bold", {run("bold", std::nullopt, true)}},
        {"crossed closing tags",
         "<b><i>x</b>y</i>z",
         {run("x", std::nullopt, true, true), run("y", std::nullopt, false, true), run("z")}},
        {"stray closing tags are dropped", "a</b></color>b", {run("ab")}},
        {"unknown tag is text", "<size=20>big</size>", {run("<size=20>big</size>")}},
        {"unknown colour is text", "<color=reddish>x", {run("<color=reddish>x")}},
        {"bad hex is text", "<color=#12345>x", {run("<color=#12345>x")}},
        {"lone brackets are text", "a < b > c <", {run("a < b > c <")}},
        {"bracket before a tag", "1 < 2 <b>yes</b>", {run("1 < 2 "), run("yes", std::nullopt, true)}},
        {"empty tag pair leaves nothing", "<b></b>x", {run("x")}},
        {"same style merges", "<b>a</b><b>b</b>", {run("ab", std::nullopt, true)}},
        {"utf-8 kept", "<i>é→ü</i>", {run("é→ü", std::nullopt, false, true)}},
        {"plain keeps tags as text, in the style around it",
         "<b>a<plain><i>x</b></Plain>b</b>",
         {run("a<i>x</b>b", std::nullopt, true)}},
        {"unclosed plain runs to the end", "<plain><b>x", {run("<b>x")}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::parse_rich_text(c.text), c.runs);
    }
}

TEST(RichText, PlainTextDropsOnlyTheMarkup) {
    EXPECT_EQ(ui::rich_text_plain("<color=red>Player 1</color> killed <b>Player 2</b>"), "Player 1 killed Player 2");
    EXPECT_EQ(ui::rich_text_plain("<color=red>unclosed"), "unclosed");
    EXPECT_EQ(ui::rich_text_plain("5 <unknown> 6"), "5 <unknown> 6");
}

// A player's name put inside a line's markup reads exactly as typed, and takes the line's style.
TEST(RichText, LiteralTextStaysTextInsideMarkup) {
    // Names chosen to upset the markup around them: some close a tag the line opened, one opens a
    // plain span and one closes it, which would end a simple plain wrapper too early.
    const char* names[] = {"Bob", "<b>Bob</b>", "</i><color=green>X", "<plain>", "a</plain>b", "<", "<<>>", ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string line = "<color=red><i>" + ui::rich_text_literal(name) + "</i> won";
        // The name must come back as one run in red italic. An empty name leaves no run of its
        // own, so the front would be " won" and the check is skipped.
        if (*name) { EXPECT_EQ(ui::parse_rich_text(line).front(), run(name, kRed, false, true)); }
        EXPECT_EQ(ui::rich_text_plain(line), std::string(name) + " won");
    }
    EXPECT_EQ(ui::rich_text_literal("Ann"), "Ann");  // ordinary names are left as they are
}
