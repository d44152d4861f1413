#include "online/rooms/ScoreBoard.h"

#include <algorithm>

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "online/rooms/PauseMenu.h"
#include "online/rooms/PlayerScoreBoardItem.h"
#include "platform/matchmaking/online_play.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(ScoreBoard, type) {
    type.setting("playerScoreBoardItem", &ScoreBoard::playerScoreBoardItem)
        .setting("playerScoreboardList", &ScoreBoard::playerScoreboardList)
        .setting("sortByScore", &ScoreBoard::sortByScore)
        .setting("winnerText", &ScoreBoard::winnerText)
        .operation("BackToMenu", &ScoreBoard::BackToMenu);
}

namespace {

// Players in the order the rows show them: best first on a sorted board, else registry order.
std::vector<Player*> board_order(bool sortByScore) {
    std::vector<Player*> players = GameManagerNet::GetAllPlayers();
    if (sortByScore)  // stable: a tie keeps registry order, the same on every peer
        std::stable_sort(players.begin(), players.end(), [](const Player* a, const Player* b) {
            int sa = a->kills - a->deaths, sb = b->kills - b->deaths;
            return sa != sb ? sa > sb : a->kills > b->kills;
        });
    return players;
}

std::string summary(const std::vector<Player*>& players) {
    std::string s;
    for (const Player* p : players)
        s += p->username + '\n' + std::to_string(p->kills) + ' ' + std::to_string(p->deaths) + '\n';
    return s;
}

}  // namespace

void ScoreBoard::on_enable() {
    shown_.clear();
    fill();
}

void ScoreBoard::on_update() {
    if (summary(board_order(sortByScore)) != shown_) fill();
}

// Sets the rows to the players as counted now: rows already there are written over in place
// (their paths stay the same), missing ones are added and extra ones go.
void ScoreBoard::fill() {
    SceneObject* list = playerScoreboardList.get();
    if (!list) return;
    std::vector<Player*> players = board_order(sortByScore);
    shown_ = summary(players);
    if (auto* w = winnerText.get()) {
        bool tie = players.size() > 1 && players[0]->kills - players[0]->deaths == players[1]->kills - players[1]->deaths &&
                   players[0]->kills == players[1]->kills;
        w->text = players.empty() ? "" : tie ? "A draw!" : players[0]->username + " wins!";
    }
    std::vector<SceneObject*> rows;
    for (SceneObject* row : list->children())
        if (!row->destroy_requested()) rows.push_back(row);
    for (size_t i = players.size(); i < rows.size(); ++i) destroy(rows[i]);
    for (size_t i = 0; i < players.size(); ++i) {
        SceneObject* row = i < rows.size() ? rows[i] : instantiate(playerScoreBoardItem, list->position(), list->rotation(), list);
        if (!row) continue;
        row->name = "Row" + std::to_string(i + 1);
        const Player* p = players[i];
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

void ScoreBoard::BackToMenu() { PauseMenu::Leave(OnlinePlay::current()); }
