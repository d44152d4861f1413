#include "platform/net/net_transform.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/net/net_convert.h"
#include "platform/net/replication.h"

REGISTER_COMPONENT(NetTransform, type) {
    type.setting("send_rate", &NetTransform::send_rate, {1, 60, "updates per second"})
        .setting("interpolate", &NetTransform::interpolate)
        .setting("yaw_only", &NetTransform::yaw_only)
        .setting("ballistic", &NetTransform::ballistic)
        .setting("gravity", &NetTransform::gravity, {-100, 100, "m/s²"})
        .setting("max_speed", &NetTransform::max_speed, {0, 1000, "m/s"})
        .setting("max_fall_speed", &NetTransform::max_fall_speed, {0, 1000, "m/s"})
        .setting("interpolation_delay", &NetTransform::interpolation_delay, {0, 1, "seconds"})
        .setting("aim", &NetTransform::aim);
}

// The layer's own networked class takes part in the class check like the game's.
static const bool net_transform_set_up = [] {
    net::register_class<NetTransform>("NetTransform", 0);
    return true;
}();

namespace {
constexpr size_t kMaxSamples = 32;
constexpr double kMaxExtrapolation = 0.1;  // seconds a copy keeps going past the newest update
constexpr float kAimStep = 0.01f;          // radians of aim worth an update (about half a degree)

float wrap_angle(float a) { return std::remainder(a, 6.28318530718f); }
}  // namespace

float NetTransform::period() const { return 1.0f / std::clamp(send_rate, 1.0f, 60.0f); }

float NetTransform::aim_yaw() const {
    SceneObject* a = aim.get();
    if (!a) return 0;
    Vec3 f = a->local_rotation * kWorldForward;
    return std::atan2(f.x, f.z);
}

void NetTransform::show_aim(float yaw) {
    if (SceneObject* a = aim.get()) a->local_rotation = glm::angleAxis(yaw, kWorldUp);
}

bool NetTransform::same_pose(Vec3 pos, Quat r, float a) const {
    return glm::length(pos - sent_position_) <= 1e-3f && std::abs(glm::dot(r, sent_rotation_)) >= 1.0f - 1e-6f &&
           std::fabs(wrap_angle(a - sent_aim_)) <= kAimStep;
}

bool NetTransform::update_due(float unscaled_dt) {
    if (ballistic) return false;  // every peer flies it from its spawn
    since_send_ += unscaled_dt;
    float p = period();
    if (since_send_ + 1e-6f < p) return false;
    // Still since the last update: once more if that one was a move, so that the copies see
    // it has come to rest there; then nothing until it moves.
    if (sent_once_ && same_pose(object().position(), object().rotation(), aim_yaw()) && !sent_a_move_) {
        since_send_ = p;  // send at once when it starts moving again
        return false;
    }
    return true;
}

void NetTransform::mark_sent(float ahead) {
    Vec3 pos = object().position();
    Quat r = object().rotation();
    float a = aim_yaw();
    sent_a_move_ = !sent_once_ || !same_pose(pos, r, a);
    since_send_ = -std::clamp(ahead, 0.0f, period());
    sent_once_ = true;
    sent_position_ = pos;
    sent_rotation_ = r;
    sent_aim_ = a;
}

net::TransformEntry NetTransform::entry(uint32_t id) const {
    return {id, yaw_only, net::to_net(object().position()), net::to_net(object().rotation()), has_aim(), aim_yaw()};
}

bool NetTransform::write_state(NetWriter& w, bool full) {
    if (!full || !ballistic) return false;
    for (float axis : {velocity.x, velocity.y, velocity.z})
        w.write_u16(uint16_t(int16_t(std::lround(std::clamp(axis, -kMaxShellSpeed, kMaxShellSpeed) * kVelocitySteps))));
    double now = Engine::instance().unscaled_time();
    if (launched_at < 0) launched_at = now;
    w.write_u16(uint16_t(std::clamp((now - launched_at) * 1000.0, 0.0, 65535.0)));
    return true;
}

void NetTransform::add_flown(std::span<uint8_t> flown, double seconds) {
    if (flown.size() != kFlownBytes || !(seconds > 0)) return;
    double ms = double(flown[0] | (flown[1] << 8)) + seconds * 1000.0;
    auto v = uint16_t(std::clamp(std::lround(ms), 0L, 65535L));
    flown[0] = uint8_t(v);
    flown[1] = uint8_t(v >> 8);
}

void NetTransform::read_state(NetReader& r, bool full) {
    if (!full || !ballistic) return;
    Vec3 v;
    for (int i = 0; i < 3; ++i) v[i] = float(int16_t(r.read_u16())) / kVelocitySteps;
    if (!r.ok()) return;
    velocity = v;
    // Where it has got to by now: what it flew before it was sent, and one round trip, as
    // much as it took the shot to reach the server and the spawn to come here. At most half
    // a second: a copy that comes that late starts where it is rather than far beyond.
    double flown = r.read_u16() / 1000.0;
    if (!r.ok()) return;
    Replication* net = Replication::current();
    double ahead = std::clamp(flown + (net ? net->server_round_trip() : 0.0), 0.0, 0.5);
    object().set_position(object().position() + velocity * float(ahead));
}

void NetTransform::receive(Vec3 position, Quat rotation, double time, std::optional<float> aim_yaw) {
    if (time < older_ignored_) return;
    float a = aim_yaw ? *aim_yaw : (samples_.empty() ? this->aim_yaw() : samples_.back().aim);
    if (!interpolate) {
        object().set_position_and_rotation(position, rotation);
        show_aim(a);
        samples_.clear();
        return;
    }
    // The first update glides from where the copy stands, over one send interval; so does
    // the first after a rest (the driver sends nothing while it stands still), from where
    // it rested.
    if (samples_.empty()) {
        samples_.push_back({time - period(), object().position(), object().rotation(), this->aim_yaw(), false});
    } else if (const Sample& last = samples_.back(); time - last.time > 2.5 * period()) {
        Sample rest = last;
        rest.time = time - period();
        rest.update = false;
        samples_.push_back(rest);
    }
    // Unreliable updates may come late: one older than what is held goes in its place.
    auto at =
        std::upper_bound(samples_.begin(), samples_.end(), time, [](double t, const Sample& s) { return t < s.time; });
    samples_.insert(at, {time, position, glm::normalize(rotation), a});
    while (samples_.size() > kMaxSamples) samples_.pop_front();
}

bool NetTransform::newest_pose_of(const SceneObject& part, Vec3& position, Quat& rotation) const {
    if (samples_.empty() || !samples_.back().update) return false;
    const Sample& s = samples_.back();
    SceneObject& root = object();
    Mat4 to_root = glm::inverse(root.world_matrix());
    Mat4 rel = to_root * part.world_matrix();
    SceneObject* a = aim.get();
    bool under_aim = false;
    for (const SceneObject* o = &part; o && !under_aim; o = o->parent()) under_aim = o == a;
    if (under_aim) {
        // The part as the aiming part turned to the update's aim would carry it.
        Mat4 above = a->parent() ? a->parent()->world_matrix() : Mat4(1);
        Mat4 aimed = glm::translate(Mat4(1), a->local_position) * glm::mat4_cast(glm::angleAxis(s.aim, kWorldUp)) *
                     glm::scale(Mat4(1), a->local_scale);
        rel = to_root * above * aimed * glm::inverse(a->world_matrix()) * part.world_matrix();
    }
    Mat4 w =
        glm::translate(Mat4(1), s.position) * glm::mat4_cast(s.rotation) * glm::scale(Mat4(1), root.local_scale) * rel;
    position = Vec3(w[3]);
    glm::mat3 turn(glm::normalize(Vec3(w[0])), glm::normalize(Vec3(w[1])), glm::normalize(Vec3(w[2])));
    rotation = glm::normalize(glm::quat_cast(turn));
    return true;
}

void NetTransform::jump_to(Vec3 position, Quat rotation, double time) {
    object().set_position_and_rotation(position, rotation);
    samples_.clear();
    samples_.push_back({time, position, rotation, aim_yaw(), false});
    // An update sent on the tick of the move is stamped a little before the word of it
    // arrives; one from the tick before, a whole tick before.
    older_ignored_ = time - kJumpMargin;
}

bool NetTransform::limit_move(Vec3& position, double now) {
    if (!accepted_once_) {
        // The first update starts from where the server spawned the object, which may have
        // been driven since for as long as an allowance holds.
        accepted_once_ = true;
        accepted_position_ = object().position();
        accepted_at_ = now - kBankedSeconds;
        ground_allowance_ = fall_allowance_ = rise_allowance_ = 0;
    }
    if (max_speed <= 0) {
        awaiting_owner_ = false;  // unchecked: it may be anywhere
        return true;
    }
    double ground = max_speed * (1 + kSpeedTolerance);
    double fall = (max_fall_speed > 0 ? max_fall_speed : max_speed) * (1 + kSpeedTolerance);
    if (awaiting_owner_) {
        double since = std::max(now - moved_at_, 0.0);
        if (glm::length(position - moved_to_) > kMoveTolerance + std::max(ground, fall) * since) return false;
        awaiting_owner_ = false;
    }
    double since = std::max(now - accepted_at_, 0.0);
    auto grow = [&](double& allowance, double speed) {
        allowance = std::min(allowance + speed * since, speed * kBankedSeconds);
    };
    grow(ground_allowance_, ground);
    grow(fall_allowance_, fall);
    grow(rise_allowance_, ground);
    // Spends up to `allowance` metres of `want`; returns what may be moved.
    auto spend = [](double& allowance, double want) {
        double got = std::min(want, allowance);
        allowance -= got;
        return got;
    };
    Vec3 step = position - accepted_position_;
    Vec2 flat{step.x, step.z};
    double flat_len = glm::length(flat);
    if (flat_len > 0) flat *= float(spend(ground_allowance_, flat_len) / flat_len);
    float dy = step.y < 0 ? -float(spend(fall_allowance_, -step.y)) : float(spend(rise_allowance_, step.y));
    position = accepted_position_ + Vec3{flat.x, dy, flat.y};
    accepted_at_ = now;
    accepted_position_ = position;
    return true;
}

void NetTransform::moved_by_server(Vec3 position, Quat rotation, double now) {
    accepted_once_ = true;
    ground_allowance_ = fall_allowance_ = rise_allowance_ = 0;
    accepted_position_ = moved_to_ = position;
    accepted_at_ = moved_at_ = now;
    awaiting_owner_ = true;
    samples_.clear();  // the server's copy stands there now, not where the owner last was
    hold_for_relay(position, rotation, aim_yaw());
}

bool NetTransform::take_relay(Vec3& position, Quat& rotation, float& aim_yaw) {
    if (!relay_) return false;
    relay_ = false;
    position = relay_position_;
    rotation = relay_rotation_;
    aim_yaw = relay_aim_;
    return true;
}

void NetTransform::show_at(double t) {
    // Drop what lies wholly behind: keep one sample at or before t.
    while (samples_.size() > 2 && samples_[1].time <= t) samples_.pop_front();
    const Sample& a = samples_.front();
    if (samples_.size() == 1 || t <= a.time) {
        if (t >= a.time) {
            object().set_position_and_rotation(a.position, a.rotation);
            show_aim(a.aim);
        }
        return;
    }
    const Sample& b = samples_[1];
    double span = b.time - a.time;
    double u = span > 1e-6 ? (t - a.time) / span : 1.0;
    if (u > 1) {
        // Past the newest update: keep going the way the last two went a little while, as an
        // update is late; when none comes, go back to the newest one, where the object is
        // known to have been, rather than stand somewhere it never was.
        double past = t - b.time;
        double over = past <= kMaxExtrapolation ? past : std::max(0.0, 2 * kMaxExtrapolation - past);
        u = 1 + (a.update && span > 1e-6 ? over / span : 0);
    }
    float f = float(u);
    object().set_position_and_rotation(a.position + (b.position - a.position) * f,
                                       glm::slerp(a.rotation, b.rotation, std::min(f, 1.0f)));
    show_aim(a.aim + wrap_angle(b.aim - a.aim) * std::min(f, 1.0f));
}

void NetTransform::on_update() {
    if (has_authority()) return;
    if (ballistic) {
        // Scaled time: a paused game stops its shells.
        float dt = delta_time();
        velocity.y -= gravity * dt;
        object().set_position(object().position() + velocity * dt);
        return;
    }
    if (!samples_.empty()) show_at(Engine::instance().unscaled_time() - interpolation_delay);
}
