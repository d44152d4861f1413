// The score keeper of an offline battle: owns the battle's score, EXP and gold counters and,
// when the death flag is raised, settles them exactly once: fills the end screen, keeps the
// best score and adds the EXP and gold to the saved totals.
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

    void EndGame();
    void SetHighScore(int32_t _score);
    void SetExp();
    void setGold();

private:
    int32_t HighScore = 0;
    int32_t cd = 1;  // settlements still allowed
    int32_t TotalEXP = 0;
    int32_t totalGold = 0;
    std::vector<PreferenceStore::Write> settlement;  // the writes of EndGame, committed together
};
