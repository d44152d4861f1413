#include "offline/Reload.h"

#include "offline/playershoot.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(Reload, type) {
    type.setting("ReloadText", &Reload::ReloadText).operation("ReloadTheGun", &Reload::ReloadTheGun);
}

void Reload::ReloadTheGun() { start_routine(Load()); }

// Belongs to the reload control, so it goes on after the player's tank is destroyed.
Routine Reload::Load() {
    playershoot::isReloading = true;
    co_await wait_seconds(2.0f);
    playershoot::isReloading = false;
    playershoot::currentBullets = playershoot::startBullets;
}

void Reload::on_update() {
    if (TextLabel* label = ReloadText.get()) label->text = playershoot::isReloading ? "Reloading" : "Reload";
}
