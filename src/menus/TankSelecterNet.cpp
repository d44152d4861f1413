#include "menus/TankSelecterNet.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

void TankSelecterNet::SelectTank(int Tank) { prefs().set_int("Tank", Tank); }

void TankSelecterNet::PlayButton() { load_scene(1); }

REGISTER_COMPONENT(TankSelecterNet, type) {
    type.operation("SelectTank", &TankSelecterNet::SelectTank).operation("PlayButton", &TankSelecterNet::PlayButton);
}
