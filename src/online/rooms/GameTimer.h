// The plus and minus buttons of the match length. The length (gameTime, minutes) is the
// class-wide MatchLength, which outlives the menu scene.
#pragma once
#include "online/match/match_state.h"
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class GameTimer : public Component, public MatchLength {
public:
    static constexpr float kShortest = 1;  // minutes
    static constexpr float kLongest = 15;  // minutes

    Ref<TextLabel> timer;  // shows the chosen length, "6:00"

    // The label shows the length in force, which outlives the menu scene.
    void on_start() override { show(); }
    void IncreaseButton();
    void DecreaseButton();

private:
    void show();
};
