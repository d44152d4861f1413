// Carries a networked object's position and rotation from the peer that drives it to the
// others: the owner of a player's tank, or the server for objects no client owns. The driver
// sends at `send_rate` updates per second, only when the object has moved; the server relays
// a client's updates to the other clients. Remote copies glide from where they are to each
// new transform over one send interval instead of jumping.
#pragma once
#include "platform/engine/math.h"
#include "platform/net/net_component.h"

class NetTransform : public NetComponent {
public:
    float send_rate = 20;     // updates per second
    bool interpolate = true;  // false: remote copies jump to each update

    void on_update() override;

    // The layer's side.
    // True when an update is due on the driving peer (time passed and the object moved).
    bool update_due(float unscaled_dt);
    void mark_sent();
    // A remote copy received a transform.
    void receive(Vec3 position, Quat rotation);

private:
    float since_send_ = 0;
    bool sent_once_ = false;
    Vec3 sent_position_{0, 0, 0};
    Quat sent_rotation_ = identity_rotation();
    bool moving_ = false;
    float t_ = 1;
    Vec3 from_position_{0, 0, 0}, to_position_{0, 0, 0};
    Quat from_rotation_ = identity_rotation(), to_rotation_ = identity_rotation();
};
