/*
 * Steps the shared match length by whole minutes within its limits and redraws the label after
 * each change.
 */
#include "online/rooms/GameTimer.h"

#include <fmt/format.h>

#include "platform/engine/registry.h"

REGISTER_COMPONENT(GameTimer, type) {
    type.setting("timer", &GameTimer::timer)
        .operation("IncreaseButton", &GameTimer::IncreaseButton)
        .operation("DecreaseButton", &GameTimer::DecreaseButton);
}

void GameTimer::IncreaseButton() {
    // Testing before the step keeps the limit exact: 14 becomes 15, and a press at 15 changes
    // nothing.
    if (gameTime >= kLongest) return;  // the label keeps its text too
    gameTime += 1;
    show();
}

void GameTimer::DecreaseButton() {
    if (gameTime <= kShortest) return;
    gameTime -= 1;
    show();
}

void GameTimer::show() {
    if (TextLabel* label = timer.get()) label->text = fmt::format("{}:00", gameTime);  // 6 reads "6", not "6.0"
}
