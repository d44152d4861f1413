/*
 * Each frame this follows one join from asking to its end: it waits for the online scene, asks
 * once, notes when play runs, and quits when play has stopped or the join failed.
 */
#include "online/rooms/RoomJoiner.h"

#include "platform/engine/log.h"
#include "platform/matchmaking/online_play.h"
#include "platform/net/replication.h"

void RoomJoiner::begin_frame() {
    OnlinePlay* m = OnlinePlay::current();
    Replication* n = Replication::current();
    if (!m || !n || m->onlineScene < 0) return;
    bool playing = n->running();
    if (playing) {
        played_ = true;
        return;
    }
    if (!asked_) {
        asked_ = true;
        if (!host_.empty()) {
            if (!m->join_direct(host_, port_)) log_info("Room bot: {}:{} cannot be joined", host_, port_);
            return;
        }
        JoinMatchRequest r;
        r.networkId = network_id_;
        m->join_match(r);
        return;
    }
    // A refused join ends it too; give the request its own timeout first.
    std::string failure = m->take_join_failure();
    // The idle count is never reset: without play or a reported failure, the 3601st idle frame
    // ends the process.
    if (!failure.empty() || played_ || ++idle_frames_ > 60 * 60) {
        log_info("Room bot done: {}", failure.empty() ? "back on the menu" : failure);
        quit_application();
    }
}
