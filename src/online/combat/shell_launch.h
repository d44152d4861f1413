// The server's shot: a shell copied at the muzzle, given its launch velocity and spawned on
// every peer, which flies its own copy from that velocity. The shell belongs to the server.
#pragma once
#include "platform/engine/scene_object.h"
#include "platform/engine/template.h"

void launch_shell(const Template& shell, const SceneObject& muzzle, float speed);
