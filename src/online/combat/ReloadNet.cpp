/*
 * Runs the reload as a timed routine over playershootNet's static state, which the label reads on
 * each update.
 */
#include "online/combat/ReloadNet.h"

#include "online/combat/playershootNet.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(ReloadNet, type) {
    type.setting("ReloadText", &ReloadNet::ReloadText).operation("ReloadTheGun", &ReloadNet::ReloadTheGun);
}

void ReloadNet::ReloadTheGun() { start_routine(Load()); }

Routine ReloadNet::Load() {
    playershootNet::isReloading = true;
    // The routine is suspended here while updates go on, so the label shows "Reloading" until the
    // wait ends.
    co_await wait_seconds(2.0f);
    playershootNet::isReloading = false;
    playershootNet::currentBullets = playershootNet::startBullets;
}

void ReloadNet::on_update() {
    if (TextLabel* label = ReloadText.get()) label->text = playershootNet::isReloading ? "Reloading" : "Reload";
}
