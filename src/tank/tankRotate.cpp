/*
 * Fills the turntable on start when the scene gave no models, activates the one that
 * display_tank_index picks for the saved text, and turns the whole object by 40 degrees a second.
 */
#include "tank/tankRotate.h"

#include "core/prefs_keys.h"
#include "core/progress_rules.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"
#include "tank/tank_models.h"

REGISTER_COMPONENT(tankRotate, type) {
    type.setting("tanks", &tankRotate::tanks).operation("tankcheck", &tankRotate::tankcheck);
}

void tankRotate::on_start() {
    if (tanks.empty()) tanks = make_tank_models(object());
    tankcheck();
}

void tankRotate::tankcheck() {
    tankname = prefs().get_text(keys::TankName, "");
    size_t index = size_t(display_tank_index(tankname));
    // An index past the list or an empty entry shows no model.
    if (index < tanks.size() && tanks[index]) tanks[index]->set_active(true);
}

void tankRotate::on_update() { object().rotate_degrees(kWorldUp, 40.0f * delta_time()); }
