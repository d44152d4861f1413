// A room server's bot: joins one room by its number as soon as the online menu is up, and
// ends the process once it is back on the menu (the room is gone, full, or the bot was sent
// away), so the room server that started it can tell.
#pragma once
#include <cstdint>

#include "platform/engine/engine.h"

class RoomJoiner : public EngineSystem {
public:
    explicit RoomJoiner(uint64_t network_id) : network_id_(network_id) {}
    const char* name() const override { return "room joiner"; }
    void begin_frame() override;

private:
    uint64_t network_id_;
    bool asked_ = false;
    bool played_ = false;
    int idle_frames_ = 0;  // frames back on the menu after asking
};
