/*
 * Builds the rows from the player registry when the board is enabled and destroys them when it is
 * disabled, so the counts shown are those of the moment it opened.
 */
#include "online/rooms/ScoreBoard.h"

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "online/rooms/PlayerScoreBoardItem.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(ScoreBoard, type) {
    type.setting("playerScoreBoardItem", &ScoreBoard::playerScoreBoardItem)
        .setting("playerScoreboardList", &ScoreBoard::playerScoreboardList);
}

void ScoreBoard::on_enable() {
    SceneObject* list = playerScoreboardList.get();
    if (!list) return;
    int n = 0;
    for (Player* p : GameManagerNet::GetAllPlayers()) {
        SceneObject* row = instantiate(playerScoreBoardItem, list->position(), list->rotation(), list);
        if (!row) continue;
        // The number goes up only for rows that were made, so the names run Row1, Row2 and so on
        // without gaps.
        row->name = "Row" + std::to_string(++n);  // in registry order, the same on every peer
        if (auto* item = row->get_component<PlayerScoreBoardItem>())
            item->Setup(p->username, p->kills, p->deaths, p->kills - p->deaths);
    }
}

void ScoreBoard::on_disable() {
    SceneObject* list = playerScoreboardList.get();
    if (!list) return;
    // Walks a copy of the child list, so the loop holds even if destroying a row changes the
    // original.
    for (SceneObject* row : std::vector<SceneObject*>(list->children())) destroy(row);
}
