// The scoreboard: when its panel is shown it lists every registered player once, with kills,
// deaths and score as this peer counted them; when it is hidden the rows go. The final board
// sorts its rows by score (then kills), names the winner and leads back to the online menu.
#pragma once
#include "platform/ui/widgets.h"
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/template.h"

class ScoreBoard : public Component {
public:
    Template playerScoreBoardItem;          // one row; carries a PlayerScoreBoardItem
    Ref<SceneObject> playerScoreboardList;  // the rows' parent
    bool sortByScore = false;               // best first; otherwise in registry order
    Ref<TextLabel> winnerText;              // names the best player; optional

    void BackToMenu();  // the final board's button: leaves the room

    void on_enable() override;
    void on_disable() override;
};
