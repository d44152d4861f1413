/*
 * The owner's copy samples its own rotation and sends it as a command when it has changed enough.
 * The server stores the wrapped angle in yaw, whose dirty bit makes write_state send it, and
 * read_state on the clients only sets the target that on_update then turns towards.
 */
#include "online/combat/TurretNet.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(TurretNet, type) {
    type.setting("send_rate", &TurretNet::send_rate).setting("turn_speed", &TurretNet::turn_speed);
}

bool TurretNet::class_setup() {
    return net::set_up_class<TurretNet, Wire>(net::bind<Wire::CmdAimTurret, &TurretNet::run_CmdAimTurret>);
}
const bool TurretNet::set_up_ = TurretNet::class_setup();

namespace {
// Brings an angle or a difference into -180 to 180: 190 becomes -170.
float wrap(float degrees) { return std::remainder(degrees, 360.0f); }
}  // namespace

float TurretNet::local_yaw() const {
    Vec3 f = object().local_rotation * kWorldForward;
    return glm::degrees(std::atan2(f.x, f.z));
}

void TurretNet::show(float y) { object().local_rotation = glm::angleAxis(glm::radians(y), kWorldUp); }

void TurretNet::on_update() {
    if (!identity() || !identity()->spawned()) return;
    if (is_local_player()) {  // the owner aims; the others hear of it
        // Unscaled time keeps the send rate independent of the game's time scale.
        float dt = Engine::instance().unscaled_delta_time();
        since_send_ += dt;
        float now = local_yaw();
        float interval = 1.0f / std::clamp(send_rate, 1.0f, 60.0f);
        if (since_send_ >= interval && std::fabs(wrap(now - sent_yaw_)) > 0.5f) {
            CmdAimTurret(now);
            since_send_ = 0;
            sent_yaw_ = now;
        }
        return;
    }
    if (is_server()) return;  // the server's copy took the aim when it came
    float step = std::clamp(turn_speed, 1.0f, 100000.0f) * delta_time();
    // Wrapping picks the short way round: from -170 to 170 the difference is -20, not 340. At 720
    // degrees a second and a 1/60 second frame the step is 12, so the turn takes two frames.
    float diff = wrap(yaw - local_yaw());
    show(std::fabs(diff) <= step ? yaw : local_yaw() + std::copysign(step, diff));
}

void TurretNet::run_CmdAimTurret(float y) {
    if (!std::isfinite(y)) return;  // a client's number is not trusted to be one
    float aim = wrap(y);
    set_sync_var(yaw, aim, kBitYaw);
    show(aim);
}

bool TurretNet::write_state(NetWriter& w, bool full) {
    if (full || (dirty_bits() & kBitYaw)) {
        w.write_float(yaw);
        return true;
    }
    return false;
}

// The flag is ignored because full and partial states both carry the same single float.
void TurretNet::read_state(NetReader& r, bool) {
    float y = r.read_float();
    if (r.ok() && std::isfinite(y)) yaw = wrap(y);
}
