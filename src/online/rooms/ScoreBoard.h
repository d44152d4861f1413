// The scoreboard: when its panel is shown it lists every registered player once, with kills,
// deaths and score as this peer counted them; when it is hidden the rows go.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/template.h"

class ScoreBoard : public Component {
public:
    Template playerScoreBoardItem;          // one row; carries a PlayerScoreBoardItem
    Ref<SceneObject> playerScoreboardList;  // the rows' parent

    void on_enable() override;
    void on_disable() override;
};
