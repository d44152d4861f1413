// Removes a networked object on every peer when this peer may decide it (the server), and
// leaves a client's copy to the server's word. Without a network the object just goes.
#pragma once
#include "platform/engine/engine.h"
#include "platform/net/replication.h"

inline void remove_on_all_peers(SceneObject* object) {
    if (Replication* net = Replication::current(); net && net->running())
        net->destroy(object);
    else destroy(object);
}
