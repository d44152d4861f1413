// 3D physics on Bullet: colliders, rigid bodies, the character controller, sphere casts and
// contacts. The PhysicsWorld system steps in scaled time with fixed substeps before the
// frame's updates and calls on_collision on both objects of each new contact.
#pragma once
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/engine/math.h"

class CharacterController;

// The system. Add it with engine.add_system<PhysicsWorld>().
// Each frame's physics_step reads the transforms of static and kinematic colliders, runs
// fixed substeps, writes dynamic bodies back to their objects, then calls on_collision on
// every active component of both objects for each pair of objects that came into contact
// (once per pair and step, however many of their colliders touched). Contacts are made by
// dynamic bodies and triggers; static colliders and controller capsules do not report
// touching each other.
// Casts see colliders where the last physics step (or their registration) put them; call
// sync() first after moving objects by hand in the same frame.
class PhysicsWorld : public EngineSystem {
public:
    PhysicsWorld();
    ~PhysicsWorld() override;
    const char* name() const override { return "physics"; }
    void physics_step(float scaled_dt) override;
    static PhysicsWorld* current();

    float fixed_step = 1.0f / 60.0f;
    int max_substeps = 8;
    Vec3 gravity{0, -9.81f, 0};

    // Brings the Bullet side up to date with the scene objects (transforms, sizes, layers).
    void sync();
    // Physics substeps run so far (tests, benchmarks).
    uint64_t substeps_run() const;
    // The enabled character controllers, without a search of the scene.
    std::vector<CharacterController*> characters() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// Base of the three collider shapes. Static unless the object carries a PhysicsBody or a
// CharacterController. A disabled collider neither collides nor is hit by casts.
class Collider : public Component {
public:
    Vec3 center{0, 0, 0};     // in the object's local axes
    bool is_trigger = false;  // reports contacts without pushing
    // Navigation: "walkable" ground or an "obstacle" to bake into the navmesh; "none" skips it.
    int nav_role = 0;  // 0 none, 1 walkable, 2 obstacle
    Collider();
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    ~Collider() override;
    struct Body;  // the physics side (Bullet objects)
    Body* body() const { return body_.get(); }

protected:
    friend struct PhysicsWorld::Impl;
    std::unique_ptr<Body> body_;
};

class BoxCollider : public Collider {
public:
    Vec3 size{1, 1, 1};
};
class SphereCollider : public Collider {
public:
    float radius = 0.5f;
};
class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;
    float height = 2.0f;  // total, along the local Y axis
};

// Moves its object by physics. The colliders on the same object make up its shape (those
// of child objects stay separate colliders that follow their objects).
class PhysicsBody : public Component {
public:
    float mass = 1;
    float drag = 0;  // linear damping per second
    bool use_gravity = true;
    bool is_kinematic = false;
    // Continuous collision detection: the body's path through each substep is swept, so a
    // fast shell stops at a thin wall instead of passing it. Without it the sweep still runs
    // whenever the body moves farther than its own inner radius in one substep.
    bool continuous = false;
    PhysicsBody();
    Vec3 velocity() const;
    void set_velocity(Vec3 v);
    // A continuous force in world axes (mass-dependent), applied over the next physics
    // step(s) of this frame, even when the frame runs no substep.
    void add_force(Vec3 f);
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    ~PhysicsBody() override;
    struct Body;
    Body* body() const { return body_.get(); }

private:
    friend class PhysicsWorld;
    friend struct PhysicsWorld::Impl;
    Vec3 pending_velocity_{0, 0, 0};
    bool has_pending_velocity_ = false;
    std::unique_ptr<Body> body_;
};

// Our own kinematic collide-and-slide on Bullet sweep tests with a capsule. No gravity.
// The capsule stays upright; `center` is in the object's local axes. Other bodies collide
// with it, casts hit it (CastHit::collider is then null) and its object gets their contacts.
class CharacterController : public Component {
public:
    float radius = 0.5f;
    float height = 2.0f;
    Vec3 center{0, 1, 0};
    float slope_limit = 45;  // degrees
    float step_offset = 0.3f;
    float skin_width = 0.02f;
    CharacterController();
    // Moves by `delta` in world axes, sliding along what it meets. Returns the distance moved.
    Vec3 move(Vec3 delta);
    // Standing on walkable ground after the last move.
    bool is_grounded() const { return grounded_; }
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    ~CharacterController() override;
    struct Body;

private:
    std::unique_ptr<Body> body_;
    bool grounded_ = false;
    friend struct PhysicsWorld::Impl;
};

struct CastHit {
    SceneObject* object = nullptr;
    Collider* collider = nullptr;  // null when the hit is a character controller's capsule
    std::string tag;
    Vec3 point{0, 0, 0};
    Vec3 normal{0, 1, 0};
    float distance = 0;
};

inline constexpr float kUnlimited = std::numeric_limits<float>::infinity();

namespace physics {
// The nearest hit of a sphere swept from `origin` along `direction` (normalised here) up to
// `max_distance`, on the layers in `layer_mask` (default: layers::default_cast_mask()),
// ignoring every collider of `ignore` and of its children. Triggers and colliders that the
// sphere already overlaps where it starts are not hit (a cast from a muzzle inside its own
// tank does not hit that tank). `distance` is how far the sphere travelled.
std::optional<CastHit> sphere_cast(Vec3 origin, float radius, Vec3 direction, float max_distance = kUnlimited,
                                   uint32_t layer_mask = 0, const SceneObject* ignore = nullptr);
std::optional<CastHit> ray_cast(Vec3 origin, Vec3 direction, float max_distance = kUnlimited, uint32_t layer_mask = 0,
                                const SceneObject* ignore = nullptr);
// Whether two layers collide (project-wide table; all pairs collide unless turned off).
void set_layers_collide(std::string_view a, std::string_view b, bool collide);
bool layers_collide(int a, int b);

// What a tank covers of the ground, for keeping tanks out of one another: the level
// rectangle of its box collider, turned with its object, or else the circle of its
// character controller's capsule. Tanks stand upright, so level outlines are exact enough
// and cost a fraction of a contact test.
struct Footprint {
    Vec2 centre{0, 0};  // world x, z
    Vec2 axis{1, 0};    // the rectangle's local x axis, unit
    Vec2 half{0, 0};    // half sizes along axis and across it; a circle's radius in x
    bool circle = false;
};
std::optional<Footprint> footprint(const SceneObject& o);
// The same outline with the object standing at `position`, turned by `rotation`.
std::optional<Footprint> footprint(const SceneObject& o, Vec3 position, Quat rotation);
Footprint footprint(const BoxCollider& box, Vec3 position, Quat rotation);
// The shortest level move that takes `a` clear of `b`; zero when they do not overlap.
Vec2 push_out(const Footprint& a, const Footprint& b);
}  // namespace physics
