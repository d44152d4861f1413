// The server's shot: a shell copied at the muzzle, given its launch velocity and spawned on
// every peer, which flies its own copy from that velocity. The shell belongs to the server.
// For a tank a player drives, the muzzle is where that player saw it when firing (the tank's
// newest update, which came with the shot), not where the server shows the tank a little
// behind: a shell from the server's copy would start inside the real, moving tank.
#pragma once
#include "platform/engine/scene_object.h"
#include "platform/engine/template.h"

void launch_shell(const Template& shell, const SceneObject& muzzle, float speed);

// Where the muzzle stood when its player fired (see above), and when, on the server's clock;
// where it stands now for a tank the server drives itself.
struct MuzzlePose {
    Vec3 position;
    Quat rotation;
    double time;
};
MuzzlePose muzzle_as_seen(const SceneObject& muzzle);
