#include "offline/Gun.h"

#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/input/input.h"

// Before every other component: the shooters fire along this frame's aim and trigger,
// wherever on the tank they sit.
REGISTER_COMPONENT(Gun, type) { type.update_order(-1); }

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
