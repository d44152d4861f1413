// One row of the scoreboard: name, kills, deaths and score.
#pragma once
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class PlayerScoreBoardItem : public Component {
public:
    Ref<TextLabel> usernameText;
    Ref<TextLabel> killsText;
    Ref<TextLabel> deathsText;
    Ref<TextLabel> scoreText;

    void Setup(const std::string& username, int kills, int deaths, int score);
};
