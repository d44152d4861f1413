// The plus and minus buttons of the match length. The length is class-wide and outlives the
// match scene: the match manager reads it once, when it is created.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class GameTimer : public Component {
public:
    static constexpr float kShortest = 1;  // minutes
    static constexpr float kLongest = 15;  // minutes

    Ref<TextLabel> timer;  // shows the chosen length, "6:00"

    static inline float gameTime = 5;  // the chosen match length, minutes

    // The label shows the length in force, which outlives the menu scene.
    void on_start() override { show(); }
    void IncreaseButton();
    void DecreaseButton();

private:
    void show();
};
