#include "offline/GameManager.h"

#include "core/prefs_keys.h"
#include "core/progress_rules.h"
#include "offline/PlayerHealth.h"
#include "offline/PlayerSpawner.h"
#include "offline/playershoot.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

REGISTER_COMPONENT(GameManager, type) {
    type.setting("InsuffientProTokensText", &GameManager::InsuffientProTokensText)
        .setting("PlayerHealthBar", &GameManager::PlayerHealthBar)
        .setting("PlayerShootJoystick", &GameManager::PlayerShootJoystick);
    for (const TankInfo& tank : kTankCatalogue)
        type.setting_at<Template>(tank.template_field,
                                  [k = tank.kind](GameManager& g) -> Template& { return g.templates[size_t(k)]; });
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
    PlayerSpawner::player = templates[size_t(choice.kind)];
    if (choice.show_insufficient_tokens_notice && InsuffientProTokensText) InsuffientProTokensText->set_active(true);
}
