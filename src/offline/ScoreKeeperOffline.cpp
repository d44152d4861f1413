#include "offline/ScoreKeeperOffline.h"

#include <algorithm>
#include <string>

#include "core/prefs_keys.h"
#include "core/progress_rules.h"
#include "offline/PlayerHealth.h"
#include "platform/engine/app_life.h"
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
    // At once, not at the next frame: a hidden page may never run another.
    app_life::listen(this, [this](bool away) {
        if (away) keep_for_later();
    });
}

void ScoreKeeperOffline::on_destroy() { app_life::stop_listening(this); }

void ScoreKeeperOffline::keep_for_later() {
    if (cd != 1) return;  // settled already
    bool kept = prefs().set_together({{keys::LeftBattleScore, score},
                                      {keys::LeftBattleEXP, EXPEarned},
                                      {keys::LeftBattleGold, goldEarned},
                                      {keys::LeftBattle, 1}});
    if (!kept) log_error("The battle could not be kept for later");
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
        // Kept when sent away, settled now: not again at the next start.
        if (prefs().get_int(keys::LeftBattle, 0) != 0) settlement.push_back({keys::LeftBattle, 0});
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

void ScoreKeeperOffline::SettleLeftBattle() {
    int32_t gold = 0, exp = 0;
    bool found = false;
    bool settled = prefs().update([&]() -> std::vector<PreferenceStore::Write> {
        found = prefs().get_int(keys::LeftBattle, 0) != 0;
        if (!found) return {};
        int32_t left_score = prefs().get_int(keys::LeftBattleScore, 0);
        exp = std::max(0, prefs().get_int(keys::LeftBattleEXP, 0));
        gold = std::max(0, prefs().get_int(keys::LeftBattleGold, 0));
        std::vector<PreferenceStore::Write> w;
        if (left_score > prefs().get_int(keys::HighScore, 0)) w.push_back({keys::HighScore, left_score});
        w.push_back({keys::TotalEXP, saturating_add(prefs().get_int(keys::TotalEXP, 0), exp)});
        w.push_back({keys::TotalGold, saturating_add(prefs().get_int(keys::TotalGold, 0), gold)});
        w.push_back({keys::LeftBattle, 0});
        return w;
    });
    if (!settled) log_error("The battle left unfinished could not be settled");
    else if (found) log_info("The battle left unfinished was settled as given up: {} gold, {} EXP", gold, exp);
}
