#include "online/rooms/ScoreBoard.h"

#include <algorithm>

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "online/rooms/PauseMenu.h"
#include "online/rooms/PlayerScoreBoardItem.h"
#include "platform/matchmaking/network_manager.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(ScoreBoard, type) {
    type.setting("playerScoreBoardItem", &ScoreBoard::playerScoreBoardItem)
        .setting("playerScoreboardList", &ScoreBoard::playerScoreboardList)
        .setting("sortByScore", &ScoreBoard::sortByScore)
        .setting("winnerText", &ScoreBoard::winnerText)
        .operation("BackToMenu", &ScoreBoard::BackToMenu);
}

void ScoreBoard::on_enable() {
    SceneObject* list = playerScoreboardList.get();
    if (!list) return;
    int n = 0;
    std::vector<Player*> players = GameManagerNet::GetAllPlayers();
    if (sortByScore)  // stable: a tie keeps registry order, the same on every peer
        std::stable_sort(players.begin(), players.end(), [](const Player* a, const Player* b) {
            int sa = a->kills - a->deaths, sb = b->kills - b->deaths;
            return sa != sb ? sa > sb : a->kills > b->kills;
        });
    if (auto* w = winnerText.get()) {
        bool tie = players.size() > 1 && players[0]->kills - players[0]->deaths == players[1]->kills - players[1]->deaths &&
                   players[0]->kills == players[1]->kills;
        w->text = players.empty() ? "" : tie ? "A draw!" : players[0]->username + " wins!";
    }
    for (Player* p : players) {
        SceneObject* row = instantiate(playerScoreBoardItem, list->position(), list->rotation(), list);
        if (!row) continue;
        row->name = "Row" + std::to_string(++n);  // in registry order, the same on every peer
        if (auto* item = row->get_component<PlayerScoreBoardItem>())
            item->Setup(p->username, p->kills, p->deaths, p->kills - p->deaths);
    }
}

void ScoreBoard::on_disable() {
    SceneObject* list = playerScoreboardList.get();
    if (!list) return;
    for (SceneObject* row : std::vector<SceneObject*>(list->children())) destroy(row);
}

void ScoreBoard::BackToMenu() { PauseMenu::Leave(NetworkManager::current()); }
