// The scene's face of the process's online play. That is an engine system and lives for the
// whole run; this component carries what the scene author sets for it (which scenes are the
// match and the menu, the templates networked play spawns) and hands it over on creation.
#pragma once
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/registry.h"

class OnlinePlaySettings : public Component {
public:
    int onlineScene = -1;                         // the match scene (build index)
    int offlineScene = -1;                        // the menu scene play returns to
    std::string playerTemplate;                   // made for every player that joins; "" for none
    std::vector<std::string> spawnableTemplates;  // what the server may spawn on every peer

    void on_create() override;
};

// The settings above, for the registration of a class made from this one.
template <class T>
void describe_online_play_settings(TypeBuilder<T>& type) {
    type.setting("onlineScene", &OnlinePlaySettings::onlineScene)
        .setting("offlineScene", &OnlinePlaySettings::offlineScene)
        .setting("playerTemplate", &OnlinePlaySettings::playerTemplate)
        .setting("spawnableTemplates", &OnlinePlaySettings::spawnableTemplates);
}
