/*
 * Copies the scene's settings into the process-wide managers when the component is created, then
 * checks each frame for a stop reason to put on the label.
 */
#include "platform/matchmaking/network_manager_settings.h"

#include "platform/engine/log.h"
#include "platform/engine/scene_object.h"
#include "platform/matchmaking/network_manager.h"
#include "platform/net/net_manager.h"

void NetworkManagerSettings::on_create() {
    if (auto* m = NetworkManager::current()) {
        m->onlineScene = onlineScene;
        m->offlineScene = offlineScene;
    }
    // The replication settings are fixed while play runs: they change only between matches.
    NetManager* net = NetManager::current();
    if (!net || net->server_active() || net->client_active()) return;
    net->player_template = playerTemplate;
    for (auto& t : spawnableTemplates) net->register_spawnable(t);
}

void NetworkManagerSettings::on_update() {
    auto* m = NetworkManager::current();
    if (!m) return;
    // Taking the reason also empties it, so the text is set once and later frames return early,
    // leaving the label as it is.
    std::string why = m->take_stop_reason();
    if (why.empty()) return;
    if (auto* label = stopNotice.get()) {
        label->text = why;
        label->object().set_active(true);
    }
}
