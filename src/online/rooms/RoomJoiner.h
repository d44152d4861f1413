// A room server's bot: joins one room as soon as the online menu is up, by its number through
// the service, or directly at its host's game port (the server's own bots, which hold no place
// in the service), and ends the process once it is back on the menu (the room is gone, full,
// or the bot was sent away), so the room server that started it can tell.
#pragma once
#include <cstdint>
#include <string>

#include "platform/engine/engine.h"

class RoomJoiner : public EngineSystem {
public:
    explicit RoomJoiner(uint64_t network_id) : network_id_(network_id) {}
    RoomJoiner(std::string host, uint16_t port) : host_(std::move(host)), port_(port) {}
    const char* name() const override { return "room joiner"; }
    void begin_frame() override;

private:
    uint64_t network_id_ = 0;
    std::string host_;  // with port_, instead of a room number
    uint16_t port_ = 0;
    bool asked_ = false;
    bool played_ = false;
    int idle_frames_ = 0;  // frames back on the menu after asking
};
