#include "online/rooms/RoomJoiner.h"

#include "platform/engine/log.h"
#include "platform/matchmaking/network_manager.h"
#include "platform/net/net_manager.h"

void RoomJoiner::begin_frame() {
    NetworkManager* m = NetworkManager::current();
    NetManager* n = NetManager::current();
    if (!m || !n || m->onlineScene < 0) return;
    bool playing = n->server_active() || n->client_active();
    if (playing) {
        played_ = true;
        return;
    }
    if (!asked_) {
        asked_ = true;
        JoinMatchRequest r;
        r.networkId = network_id_;
        m->join_match(r);
        return;
    }
    // A refused join ends it too; give the request its own timeout first.
    std::string failure = m->take_join_failure();
    if (!failure.empty() || played_ || ++idle_frames_ > 60 * 60) {
        log_info("Room bot done: {}", failure.empty() ? "back on the menu" : failure);
        quit_application();
    }
}
