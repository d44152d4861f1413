// The score keeper of an offline battle: owns the battle's score, EXP and gold counters and,
// when the death flag is raised, settles them exactly once: fills the end screen, keeps the
// best score and adds the EXP and gold to the saved totals. Whenever the program is sent away
// mid-battle (a page hidden, a phone turned upright, an app sent to the background) it keeps
// the counters as they stand, so that a battle the program never comes back to (a reload, an
// app killed in the background) is settled as given up on the next start, and only once.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/prefs/preference_store.h"
#include "platform/ui/widgets.h"

class ScoreKeeperOffline : public Component {
public:
    static inline int32_t score = 0;
    static inline int32_t EXPEarned = 0;
    static inline int32_t goldEarned = 0;

    Ref<TextLabel> scoreText;
    Ref<TextLabel> HighScoreText;
    Ref<SceneObject> NHStext;  // the new-best marker
    Ref<TextLabel> ExpEarnedText;
    Ref<TextLabel> goldEarnedText;

    void on_start() override;
    void on_update() override;
    void on_destroy() override;

    void EndGame();
    void SetHighScore(int32_t _score);
    void SetExp();
    void setGold();

    // Settles the battle kept when the program was last sent away, if it never ended: as a
    // give-up does, its EXP and gold added and its score weighed against the best. Once: the
    // same writes mark it settled. Called at start, before any scene.
    static void SettleLeftBattle();

private:
    int32_t HighScore = 0;
    int32_t cd = 1;  // settlements still allowed
    int32_t TotalEXP = 0;
    int32_t totalGold = 0;
    std::vector<PreferenceStore::Write> settlement;  // the writes of EndGame, committed together

    void keep_for_later();
};
