/*
 * Fills one scoreboard row from the values handed to it. The numbers get their captions here, and
 * the score is shown as given, not worked out from kills and deaths.
 */
#include "online/rooms/PlayerScoreBoardItem.h"

#include "platform/engine/registry.h"
#include "platform/ui/rich_text.h"

REGISTER_COMPONENT(PlayerScoreBoardItem, type) {
    type.setting("usernameText", &PlayerScoreBoardItem::usernameText)
        .setting("killsText", &PlayerScoreBoardItem::killsText)
        .setting("deathsText", &PlayerScoreBoardItem::deathsText)
        .setting("scoreText", &PlayerScoreBoardItem::scoreText);
}

void PlayerScoreBoardItem::Setup(const std::string& username, int kills, int deaths, int score) {
    // A label that is not there is skipped, so the rest of the row is still filled in.
    auto set = [](Ref<TextLabel>& label, std::string text) {
        if (TextLabel* l = label.get()) l->text = std::move(text);
    };
    // A rich label shows the name as typed; a plain one needs no care.
    TextLabel* name = usernameText.get();
    set(usernameText, name && name->rich ? ui::rich_text_literal(username) : username);
    set(killsText, "Kills: " + std::to_string(kills));
    set(deathsText, "Deaths: " + std::to_string(deaths));
    set(scoreText, "Score: " + std::to_string(score));
}
