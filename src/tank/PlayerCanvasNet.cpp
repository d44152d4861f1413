/*
 * Writes the starting rotation back in each late update, undoing the parent's turn.
 */
#include "tank/PlayerCanvasNet.h"

#include "platform/engine/registry.h"

REGISTER_COMPONENT(PlayerCanvasNet, type) {}

void PlayerCanvasNet::on_start() { startRotation = rotation(); }

void PlayerCanvasNet::on_late_update() { object().set_rotation(startRotation); }
