#include "platform/matchmaking/online_play_settings.h"

#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/matchmaking/online_play.h"
#include "platform/net/replication.h"

void OnlinePlaySettings::on_create() {
    if (auto* m = OnlinePlay::current()) {
        m->onlineScene = onlineScene;
        m->offlineScene = offlineScene;
    }
    // The replication settings are fixed while play runs: they change only between matches.
    Replication* net = Replication::current();
    if (!net || net->running()) return;
    net->player_template = playerTemplate;
    for (auto& t : spawnableTemplates) net->register_spawnable(t);
}
