// The networked turret's aim. The owner's turret turns by its fire stick (the turret aimer);
// its aim goes to the server as a yaw at most `send_rate` times a second, and from there to
// every peer as synchronized state. The server's copy takes the aim at once, so that shells
// leave its muzzle the way the owner aims; other copies turn towards it smoothly.
#pragma once
#include <cstdint>

#include "online/combat/messages.h"
#include "platform/net/net_component.h"

class TurretNet : public NetComponent {
public:
    using Wire = combat::wire::TurretNet;
    static constexpr int32_t kCmdCmdAimTurret = Wire::CmdAimTurret::hash;
    static constexpr uint32_t kBitYaw = 1;

    float send_rate = 20;    // aims a second the owner sends at most, 1 to 60
    float turn_speed = 720;  // degrees a second a remote copy turns towards the aim

    // Synchronized: the aim in degrees about the tank's vertical axis, -180 to 180.
    float yaw = 0;

    void CmdAimTurret(float y) { send<Wire::CmdAimTurret>(*this, y); }

    void on_update() override;
    bool write_state(NetWriter& w, bool full) override;
    void read_state(NetReader& r, bool full) override;

private:
    void run_CmdAimTurret(float y);
    float local_yaw() const;
    void show(float y);
    static bool class_setup();
    static const bool set_up_;

    float since_send_ = 1e9f;
    float sent_yaw_ = 1e9f;
};
