#include "offline/ScoreKeeperOffline.h"

#include <string>

#include "core/prefs_keys.h"
#include "core/progress_rules.h"
#include "offline/PlayerHealth.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

REGISTER_COMPONENT(ScoreKeeperOffline, type) {
    type.setting("scoreText", &ScoreKeeperOffline::scoreText)
        .setting("HighScoreText", &ScoreKeeperOffline::HighScoreText)
        .setting("NHStext", &ScoreKeeperOffline::NHStext)
        .setting("ExpEarnedText", &ScoreKeeperOffline::ExpEarnedText)
        .setting("goldEarnedText", &ScoreKeeperOffline::goldEarnedText);
}

namespace {
void show(const Ref<TextLabel>& label, const char* prefix, int32_t value) {
    if (TextLabel* l = label.get()) l->text = prefix + std::to_string(value);
}
void set_shown(const Ref<SceneObject>& o, bool shown) {
    if (SceneObject* p = o.get()) p->set_active(shown);
}
}  // namespace

void ScoreKeeperOffline::on_start() {
    score = 0;
    EXPEarned = 0;
    goldEarned = 0;
}

// Runs at time scale 0 too: the settlement happens in the frame the flag is first seen.
void ScoreKeeperOffline::on_update() {
    if (PlayerHealth::isDead) EndGame();
}

void ScoreKeeperOffline::EndGame() {
    if (cd != 1) return;
    show(scoreText, "Score: ", score);
    // The three steps read the totals and add their writes inside one transaction: a crash
    // can never keep the gold of a battle without its EXP or its best score, and no other
    // process on the same profile can come between a total's read and its write.
    bool saved = prefs().update([&] {
        settlement.clear();
        SetHighScore(score);
        SetExp();
        setGold();
        return settlement;
    });
    if (!saved) log_error("The battle's score, EXP and gold could not be saved");
    settlement.clear();
    --cd;
}

void ScoreKeeperOffline::SetHighScore(int32_t _score) {
    HighScore = prefs().get_int(keys::HighScore, 0);
    if (HighScore >= _score) {  // a tie keeps the stored best
        show(HighScoreText, "Highest Score: ", HighScore);
        set_shown(NHStext, false);
    } else {
        settlement.push_back({keys::HighScore, _score});
        show(HighScoreText, "Highest Score: ", _score);
        set_shown(NHStext, true);
    }
}

void ScoreKeeperOffline::SetExp() {
    show(ExpEarnedText, "EXP Earned: ", EXPEarned);
    TotalEXP = saturating_add(prefs().get_int(keys::TotalEXP, 0), EXPEarned);
    settlement.push_back({keys::TotalEXP, TotalEXP});
}

void ScoreKeeperOffline::setGold() {
    show(goldEarnedText, "Gold Earned: ", goldEarned);
    totalGold = saturating_add(prefs().get_int(keys::TotalGold, 0), goldEarned);
    settlement.push_back({keys::TotalGold, totalGold});
}
