// The scoreboard: while its panel is shown it lists every registered player once, with kills,
// deaths and score as this peer counted them, kept up to date (a kill the host made just
// before the end may reach this peer after its board came up); when it is hidden the rows go.
// The final board sorts its rows by score (then kills), names the winner and leads back to
// the online menu.
#pragma once
#include <string>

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
    void on_update() override;
    void on_disable() override;

private:
    std::string shown_;  // the names and counts the rows show, to notice a change
    void fill();
};
