// Carries a networked object's position and rotation from the peer that drives it to the
// others: the owner of a player's tank, or the server for objects no client owns. The driver
// sends at `send_rate` updates per second, only when the object has moved; the server relays
// a client's updates to the other clients, batched with its own, quantized, unreliable.
//
// Remote copies are shown `interpolation_delay` behind the newest update, between the two
// updates around that moment, so that a lost or late update does not make them jump. An
// object that stops sends its resting place twice, so that its copies stop there rather than
// going on the way it went; one that starts again glides off from where it rested. An
// object that flies ballistically (a shell) sends nothing after its spawn: the spawn carries
// its velocity and every peer moves its copy itself.
//
// An object may carry an aiming part (a tank's turret): a child turned about its vertical
// axis, whose turn rides in each update with the object's own.
#pragma once
#include <deque>
#include <optional>
#include <span>

#include "platform/engine/math.h"
#include "platform/net/net_component.h"
#include "platform/net/protocol.h"

class NetTransform : public NetComponent {
public:
    float send_rate = 20;     // updates per second, 1 to 60
    bool interpolate = true;  // false: remote copies jump to each update
    bool yaw_only = false;    // turns only about the vertical axis: sent as a yaw alone
    bool ballistic = false;   // flies by its spawn velocity on every peer; sends no updates
    float gravity = 0;        // m/s² that pull a ballistic copy down
    // m/s it can move at most over the ground; faster updates from a client are clamped (0:
    // unchecked). A drive on the object sets it from its own speed.
    float max_speed = 0;
    float max_fall_speed = 0;  // m/s it can fall at most (0: max_speed); it rises no faster than max_speed
    // Seconds a remote copy is shown behind the newest update, 0 to 1: about two send
    // intervals, so that one late or lost update is covered.
    float interpolation_delay = 0.1f;
    Vec3 velocity{0, 0, 0};  // m/s of a ballistic object, set before it is spawned
    // Server: when the shot that launched a ballistic object was fired, on this peer's network
    // clock; unset (below 0), when it is first sent. A client's copy starts as far along as it
    // has flown since, so that the shooter's own copy never starts inside the moving tank.
    double launched_at = -1;
    Ref<SceneObject> aim;  // the aiming part, a child turned about its vertical axis; none: no aim

    void on_update() override;
    // A ballistic object's full state is its velocity, each axis a signed 16-bit count of
    // 1/kVelocitySteps m/s (a shell at 40 m/s lands within a centimetre of its server copy after
    // a second's flight), and the milliseconds it has flown (16-bit); nothing otherwise.
    static constexpr float kVelocitySteps = 64;
    static constexpr float kMaxShellSpeed = 511;  // m/s along any axis, what 16 bits hold
    // The milliseconds flown are the last kFlownBytes of that state. A spawn that waits for
    // the network tick adds its wait there when it leaves, so that every copy starts as far
    // along as the server's.
    static constexpr size_t kFlownBytes = 2;
    static void add_flown(std::span<uint8_t> flown, double seconds);
    bool write_state(NetWriter& w, bool full) override;
    void read_state(NetReader& r, bool full) override;

    // ---- the layer's side
    // True when an update is due on the driving peer (time passed and the object moved, or it
    // has just come to rest).
    bool update_due(float unscaled_dt);
    // An update has gone with the pose of now. `ahead`: seconds that pose is newer than those
    // update_due counts from (a command's pose is of the end of this frame, a due update's of
    // the end of the last), so that the next one is a whole interval after it.
    void mark_sent(float ahead = 0);
    // This object's transform as an update names it: `id` with its pose and aim now.
    net::TransformEntry entry(uint32_t id) const;
    // The aiming part's turn about the object's vertical axis, radians; 0 without one.
    bool has_aim() const { return aim.get() != nullptr; }
    float aim_yaw() const;
    // A remote copy received the object's transform as it was at `time` on this peer's
    // network clock (the engine's unscaled time), with the aim when it carries one.
    void receive(Vec3 position, Quat rotation, double time, std::optional<float> aim_yaw = std::nullopt);
    // Where `part` (this object or one under it) stood in the newest update from the driver,
    // its aim included: what the driver's player saw, while this copy is shown behind. False
    // when no update has come since the copy was last put somewhere.
    bool newest_pose_of(const SceneObject& part, Vec3& position, Quat& rotation) const;
    // The time of that newest update, on this peer's network clock.
    double newest_time() const { return samples_.empty() ? 0 : samples_.back().time; }
    // A remote copy: the server put the object somewhere (a death, a respawn), told at `time`.
    // The copy goes there at once rather than gliding across the map, and updates from before
    // the move that come later are let be.
    void jump_to(Vec3 position, Quat rotation, double time);
    static constexpr double kJumpMargin = 0.05;  // seconds
    // Server side, an update from the owning client: false when it is dropped (the server
    // moved the object and the owner has not come there yet); otherwise `position` becomes
    // what it may take. Each axis has an allowance of metres that grows with the time since
    // the last accepted update, at the top speed plus kSpeedTolerance, and that each update
    // spends: over the ground at max_speed, down at max_fall_speed, up at max_speed. Sending
    // more often buys nothing; an update that comes late may catch up what kBankedSeconds of
    // movement allow.
    bool limit_move(Vec3& position, double now);
    static constexpr double kSpeedTolerance = 0.1;  // a tenth over the top speed, for clock jitter
    static constexpr double kBankedSeconds = 0.5;   // seconds of movement an allowance holds at most
    // Server side: the server put the object somewhere (a death, a respawn) and tells the
    // owner to put its copy there. Until an update of the owner's comes from there (within
    // kMoveTolerance metres, plus what max_speed allows since), its updates are dropped: those
    // it sent before it heard, and any that would take the object elsewhere.
    static constexpr float kMoveTolerance = 0.5f;
    // Seconds after such a move within which the owner's updates from before it still come.
    static constexpr double kMoveSettleSeconds = 1.0;
    void moved_by_server(Vec3 position, Quat rotation, double now);
    // Server side: the owner has been dropped more than kMoveSettleSeconds after a move.
    bool owner_overdue(double now) const { return awaiting_owner_ && now - moved_at_ > kMoveSettleSeconds; }
    // Server side: the last update from the owning client, to be relayed to the others once.
    void hold_for_relay(Vec3 position, Quat rotation, float aim_yaw) {
        relay_ = true;
        relay_position_ = position;
        relay_rotation_ = rotation;
        relay_aim_ = aim_yaw;
    }
    bool take_relay(Vec3& position, Quat& rotation, float& aim_yaw);

private:
    struct Sample {
        double time;
        Vec3 position;
        Quat rotation;
        float aim = 0;
        bool update = true;  // false: where the copy stood before its first update
    };
    float period() const;
    void show_at(double time);
    void show_aim(float yaw);
    bool same_pose(Vec3 position, Quat rotation, float aim) const;

    float since_send_ = 0;
    bool sent_once_ = false;
    bool sent_a_move_ = false;  // the last update differed from the one before
    Vec3 sent_position_{0, 0, 0};
    Quat sent_rotation_ = identity_rotation();
    float sent_aim_ = 0;
    std::deque<Sample> samples_;     // oldest first
    double older_ignored_ = -1e300;  // updates from before a jump
    bool accepted_once_ = false;
    double accepted_at_ = 0;
    Vec3 accepted_position_{0, 0, 0};
    // Metres the owner may still move over the ground, down and up (server side).
    double ground_allowance_ = 0, fall_allowance_ = 0, rise_allowance_ = 0;
    bool awaiting_owner_ = false;  // the server moved it; the owner's copy is not there yet
    Vec3 moved_to_{0, 0, 0};
    double moved_at_ = 0;
    bool relay_ = false;
    Vec3 relay_position_{0, 0, 0};
    Quat relay_rotation_ = identity_rotation();
    float relay_aim_ = 0;
};
