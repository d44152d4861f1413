// Removes a networked object on every peer when this peer may decide it (the server), and
// leaves a client's copy to the server's word. Without a network the object just goes.
#pragma once
#include "platform/engine/engine.h"
#include "platform/net/net_manager.h"

inline void remove_on_all_peers(SceneObject* object) {
    if (NetManager* net = NetManager::current(); net && (net->server_active() || net->client_active()))
        net->destroy(object);
    else destroy(object);
}
