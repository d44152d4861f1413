/*
 * Keeps the chosen tank number in the preferences, so that it outlives the scene change PlayButton
 * makes; the two operations are independent, and PlayButton itself stores nothing.
 */
#include "menus/TankSelecterNet.h"

#include "core/prefs_keys.h"
#include "core/scene_numbers.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void TankSelecterNet::SelectTank(int Tank) { prefs().set_int(keys::Tank, Tank); }

void TankSelecterNet::PlayButton() { load_scene(scenes::OnlineMenu); }

REGISTER_COMPONENT(TankSelecterNet, type) {
    type.operation("SelectTank", &TankSelecterNet::SelectTank).operation("PlayButton", &TankSelecterNet::PlayButton);
}
