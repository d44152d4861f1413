/*
 * Counts down by frame time; the hiding frame also resets c, ready for the next showing.
 */
#include "tank/DisableTextGO.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(DisableTextGO, type) { type.setting("c", &DisableTextGO::c, {0, 3600, "seconds"}); }

void DisableTextGO::on_update() {
    if (c >= 1) {
        c -= delta_time();
    } else {
        object().set_active(false);
        c = 2;
    }
}
