// The Bullet side of the physics world. Internal to platform/physics.
#pragma once
#include <btBulletDynamicsCommon.h>

#include <array>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/engine/ref.h"
#include "platform/physics/physics.h"

namespace phys {

inline btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
inline btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Vec3 to_vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline Quat to_quat(const btQuaternion& q) { return Quat(q.w(), q.x(), q.y(), q.z()); }

inline btRigidBody* rigid(btCollisionObject* co) { return co ? btRigidBody::upcast(co) : nullptr; }

// True when `o` is `root` or below it.
inline bool in_tree(const SceneObject* o, const SceneObject* root) {
    for (; o; o = o->parent())
        if (o == root) return true;
    return false;
}

// What a collider's shape was built from; a change rebuilds it.
struct ShapeKey {
    int kind = 0;              // 1 box, 2 sphere, 3 capsule
    std::array<float, 9> v{};  // dimensions, world scale, centre
    bool trigger = false;
    bool operator==(const ShapeKey&) const = default;
};

enum class ActorKind { Fixed, Body, Character };

// One Bullet collision object: a static collider, a rigid body with the colliders of its
// object, or a character controller's capsule.
struct Actor {
    ActorKind kind = ActorKind::Fixed;
    uint64_t id = 0;
    SceneObject* object = nullptr;  // valid while registered: components unregister first
    std::unique_ptr<btCollisionObject> co;
    std::unique_ptr<btCollisionShape> own_shape;  // compound, empty or capsule
    std::vector<Collider*> colliders;             // Fixed: one; Body: those of its object
    PhysicsBody* rb = nullptr;
    CharacterController* cc = nullptr;
    int layer = 0;
    bool trigger = false;
    bool dynamic = false;  // moved by the solver
    bool in_world = false;
    Vec3 pos{0, 0, 0};  // the object's transform when last synced
    Quat rot = identity_rotation();
    Vec3 scale{1, 1, 1};
    btTransform offset = btTransform::getIdentity();  // collision object relative to the object
    size_t slot = 0;                                  // index in Impl::actors
    float ccd_radius = 0;                             // a body moving farther than this in a substep is swept
    std::unique_ptr<btConvexShape> ccd_sphere;        // stands in for a compound shape there
    // Settings the Bullet side was built from.
    std::array<float, 4> body_key{};
    std::array<bool, 3> body_flags{};
    std::array<float, 7> cc_key{};
};

}  // namespace phys

struct Collider::Body {
    PhysicsWorld::Impl* world = nullptr;
    phys::Actor* actor = nullptr;  // its own (static) actor, or its object's rigid body
    std::unique_ptr<btCollisionShape> shape;
    phys::ShapeKey key;
    uint64_t id = 0;
    int child = -1;  // index in the body's compound shape
};

struct PhysicsBody::Body {
    PhysicsWorld::Impl* world = nullptr;
    phys::Actor* actor = nullptr;
    Vec3 force{0, 0, 0};  // added this frame, used by the next physics step
};

struct CharacterController::Body {
    PhysicsWorld::Impl* world = nullptr;
    phys::Actor* actor = nullptr;
};

struct PhysicsWorld::Impl {
    explicit Impl(PhysicsWorld& owner);
    ~Impl();

    PhysicsWorld& owner;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    std::unique_ptr<btOverlapFilterCallback> filter;

    std::vector<phys::Actor*> actors;  // owned
    uint64_t next_id = 1;
    Vec3 gravity{0, 0, 0};  // as last given to Bullet
    double accumulator = 0;
    uint64_t substeps = 0;
    uint64_t synced_frame = ~0ull;
    bool dirty = true;      // registrations changed since the last sync
    bool refilter = false;  // a layer changed: drop pairs the filter now refuses
    int filter_version = 0;

    // Contacts: pairs of part ids touching after the last substep.
    struct Contact {
        Ref<SceneObject> a, b;
    };
    std::unordered_set<uint64_t> touching;    // pair keys
    std::unordered_map<uint64_t, int> grace;  // found by the fast sweep: substeps to wait

    // ---- registration (components call these)
    void add_collider(Collider& c);
    void remove_collider(Collider& c);
    void add_body(PhysicsBody& rb);
    void remove_body(PhysicsBody& rb);
    void add_character(CharacterController& cc);
    void remove_character(CharacterController& cc);
    void adopt_existing();

    // ---- Bullet side
    phys::Actor* new_actor(phys::ActorKind kind, SceneObject& o);
    void destroy_actor(phys::Actor* a);
    void insert(phys::Actor& a);
    void take_out(phys::Actor& a);
    void build_fixed(phys::Actor& a);
    void build_body(phys::Actor& a);
    void build_character(phys::Actor& a);
    btTransform object_frame(const phys::Actor& a) const;
    void place(phys::Actor& a);  // collision object from the object's transform
    void forget_contacts(uint64_t part_id);

    void sync_all();
    void sync_if_stale();
    void sync_actor(phys::Actor& a);
    void step(float dt);
    void collect_contacts(std::vector<Contact>& fresh, std::unordered_set<uint64_t>& now);
    void sweep_fast_bodies(const std::vector<std::pair<phys::Actor*, btVector3>>& before, std::vector<Contact>& fresh);
    uint64_t part_id(const phys::Actor& a, int child) const;
    Collider* part_collider(const phys::Actor& a, int child) const;

    // ---- character controller
    Vec3 move_character(CharacterController& cc, Vec3 delta);
};

// The actor of a Bullet collision object (null for objects that are not ours).
inline phys::Actor* actor_of(const btCollisionObject* co) {
    return co ? static_cast<phys::Actor*>(co->getUserPointer()) : nullptr;
}

// Built shapes for a collider at the given world scale.
std::unique_ptr<btCollisionShape> make_collider_shape(const Collider& c, Vec3 scale, phys::ShapeKey& key);
phys::ShapeKey collider_key(const Collider& c, Vec3 scale);
