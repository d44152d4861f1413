#include "platform/net/net_transform.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(NetTransform, type) {
    type.setting("send_rate", &NetTransform::send_rate).setting("interpolate", &NetTransform::interpolate);
}

// The layer's own networked class takes part in the class check like the game's.
static const bool net_transform_set_up = [] {
    net::register_class<NetTransform>("NetTransform", 0);
    return true;
}();

bool NetTransform::update_due(float unscaled_dt) {
    since_send_ += unscaled_dt;
    float period = send_rate > 0 ? 1.0f / send_rate : 0.05f;
    if (since_send_ + 1e-6f < period) return false;
    Vec3 p = object().position();
    Quat r = object().rotation();
    bool moved = !sent_once_ || glm::length(p - sent_position_) > 1e-4f ||
                 std::abs(glm::dot(r, sent_rotation_)) < 1.0f - 1e-7f;
    if (!moved) {
        since_send_ = period;  // send at once when it starts moving again
        return false;
    }
    return true;
}

void NetTransform::mark_sent() {
    since_send_ = 0;
    sent_once_ = true;
    sent_position_ = object().position();
    sent_rotation_ = object().rotation();
}

void NetTransform::receive(Vec3 position, Quat rotation) {
    if (!interpolate) {
        object().set_position_and_rotation(position, rotation);
        moving_ = false;
        return;
    }
    from_position_ = object().position();
    from_rotation_ = object().rotation();
    to_position_ = position;
    to_rotation_ = glm::normalize(rotation);
    t_ = 0;
    moving_ = true;
}

void NetTransform::on_update() {
    if (!moving_ || has_authority()) return;
    float period = send_rate > 0 ? 1.0f / send_rate : 0.05f;
    // Network time does not stop with the game's time scale.
    t_ += Engine::instance().unscaled_delta_time() / period;
    float t = t_ < 1 ? t_ : 1;
    object().set_position_and_rotation(lerp(from_position_, to_position_, t), glm::slerp(from_rotation_, to_rotation_, t));
    if (t_ >= 1) moving_ = false;
}
