/*
 * Reads the fire axes each frame, turns its object and publishes the trigger in the static firing
 * flag, one value for all instances.
 */
#include "offline/Gun.h"

#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/input/input.h"

REGISTER_COMPONENT(Gun, type) {}

void Gun::on_update() {
    dirX = input::axis(kAxisFireX);
    dirZ = input::axis(kAxisFireZ);
    // A centred stick keeps the last aim.
    Vec3 from = position();
    Vec3 to = from + Vec3(dirX, 0, dirZ);
    // The test also keeps a zero direction out of look_rotation.
    if (to != from) object().set_rotation(look_rotation(to - from, kWorldUp));
    firing = dirX != 0 || dirZ != 0;
}
