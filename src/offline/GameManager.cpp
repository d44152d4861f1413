#include "offline/GameManager.h"

#include "core/prefs_keys.h"
#include "core/progress_rules.h"
#include "offline/PlayerHealth.h"
#include "offline/PlayerSpawner.h"
#include "offline/playershoot.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

REGISTER_COMPONENT(GameManager, type) {
    type.setting("InsuffientProTokensText", &GameManager::InsuffientProTokensText)
        .setting("PlayerHealthBar", &GameManager::PlayerHealthBar)
        .setting("PlayerShootJoystick", &GameManager::PlayerShootJoystick);
    for (size_t k = 0; k < tank_catalogue().size(); ++k)
        type.setting_at<Template>(tank_catalogue()[k].template_field,
                                  [k](GameManager& g) -> Template& { return g.templates[k]; });
}

void GameManager::on_create() {
    // A manager left from an earlier map is gone with that map, so the new map's takes over.
    // A second manager in the same map removes itself but still runs the battle start.
    if (!instance) instance = ref<GameManager>();
    else destroy(this);

    PlayerHealth::healthBar = PlayerHealthBar;
    playershoot::joystick = PlayerShootJoystick;

    player = prefs().get_text(keys::TankName, "");
    BattleTankChoice choice = choose_battle_tank(player);
    size_t k = size_t(choice.kind);
    if (templates.size() < tank_catalogue().size()) templates.resize(tank_catalogue().size());  // a kind added since
    if (!templates[k]) {
        try {
            templates[k] = Template::find(tank_catalogue()[k].battle_template);
        } catch (const SceneLoadError& e) { log_error("{}", e.what()); }
    }
    PlayerSpawner::player = templates[k];
    if (choice.show_insufficient_tokens_notice && InsuffientProTokensText) InsuffientProTokensText->set_active(true);
}
