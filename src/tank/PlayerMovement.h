// Drives a tank with physics forces instead of the character controller: no facing and no
// fall check. Kept for tanks built on a rigid body.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/physics/physics.h"

class PlayerMovement : public Component {
public:
    float speed = 0;  // force per unit of stick deflection

    void on_start() override;
    void on_update() override;

private:
    Ref<PhysicsBody> rb;
    float dirX = 0;
    float dirZ = 0;
};
