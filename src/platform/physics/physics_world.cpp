// The physics world: registration of colliders, bodies and controllers, the sync between
// scene objects and Bullet, fixed substeps and contact reports.
#include <algorithm>
#include <cmath>

#include "platform/engine/log.h"
#include "platform/physics/physics_internal.h"

using phys::Actor;
using phys::ActorKind;
using phys::bt;

// ------------------------------------------------------------------ layer table
namespace {
// Row i has bit j set when layers i and j collide. All bits start set, so pairs collide until
// turned off. The version rises with each change, which is how a world notices in sync_all that
// its cached pairs need filtering again.
struct LayerTable {
    std::array<uint32_t, 32> rows;
    int version = 0;
    LayerTable() { rows.fill(~0u); }
};
// Built on first use and shared by every world, so layers can be set before a world exists.
LayerTable& layer_table() {
    static LayerTable t;
    return t;
}

PhysicsWorld* g_current = nullptr;

// A contact point this close counts as touching; a pair already touching stays so while
// Bullet keeps its manifold (which gives some hysteresis against resting jitter).
constexpr float kTouch = 0.001f;

// Ordering the ids first gives (7, 3) and (3, 7) the same key: 3 in the high half, 7 in the low
// half. Ids have to fit in 32 bits for keys to stay distinct, and forget_contacts splits keys by
// the same layout.
uint64_t pair_key(uint64_t a, uint64_t b) {
    if (a > b) std::swap(a, b);
    return (a << 32) | (b & 0xffffffffu);
}

// Whether Bullet should look at a pair at all.
bool actors_interact(const Actor& a, const Actor& b) {
    if (&a == &b) return false;
    if (!a.dynamic && !b.dynamic) {
        // Static, kinematic and controller capsules never push each other; they only meet
        // through triggers, and two static colliders never meet.
        if (!a.trigger && !b.trigger) return false;
        if (a.kind == ActorKind::Fixed && b.kind == ActorKind::Fixed) return false;
    }
    // Layers apply to triggers too: a trigger reports nothing from a layer that its own layer does
    // not collide with.
    if (!physics::layers_collide(a.layer, b.layer)) return false;
    // A body does not collide with colliders of its own children or parents.
    if (phys::in_tree(a.object, b.object) || phys::in_tree(b.object, a.object)) return false;
    return true;
}

// With this callback set, Bullet asks it in place of its own group and mask test. It asks when a
// pair is about to enter the pair cache, not again for pairs already there, so a later change
// needs RefilterPairs as well.
struct PairFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const Actor* a = actor_of(static_cast<btCollisionObject*>(p0->m_clientObject));
        const Actor* b = actor_of(static_cast<btCollisionObject*>(p1->m_clientObject));
        if (!a || !b) return true;
        return actors_interact(*a, *b);
    }
};

// Drops the pairs that the filter refuses now (after a layer or table change).
struct RefilterPairs : btOverlapCallback {
    // Returning true makes Bullet remove the pair from its cache. Pairs with an object that has no
    // actor are kept, in line with PairFilter.
    bool processOverlap(btBroadphasePair& pair) override {
        const Actor* a = actor_of(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject));
        const Actor* b = actor_of(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject));
        return a && b && !actors_interact(*a, *b);
    }
};

float abs_max(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

// Scale enters just as build_character uses it, absolute and with the larger of x and z, so a
// change that leaves the capsule alike causes no rebuild. A scale of (2, 1, -3) gives 1 for the
// height and 3 for the radius.
std::array<float, 7> character_key(const CharacterController& cc, Vec3 s) {
    return {cc.radius, cc.height, cc.center.x, cc.center.y, cc.center.z, std::fabs(s.y), abs_max(s.x, s.z)};
}

// Smallest half extent: how far a body may move in one step before it can tunnel.
float inner_radius(const btCollisionShape& s) {
    // Half the smallest side of the shape's box in its own axes: about 0.1 for a box of 1 by 2 by
    // 0.2.
    btVector3 mn, mx;
    s.getAabb(btTransform::getIdentity(), mn, mx);
    btVector3 h = (mx - mn) * 0.5f;
    return std::min({h.x(), h.y(), h.z()});
}
}  // namespace

void physics::set_layers_collide(std::string_view a, std::string_view b, bool collide) {
    int ia = layers::index(a), ib = layers::index(b);
    auto& t = layer_table();
    // Both rows change together, because layers_collide reads only the row of its first argument.
    // For layers 2 and 5 that is bit 5 of row 2 and bit 2 of row 5.
    if (collide) {
        t.rows[ia] |= 1u << ib;
        t.rows[ib] |= 1u << ia;
    } else {
        t.rows[ia] &= ~(1u << ib);
        t.rows[ib] &= ~(1u << ia);
    }
    ++t.version;
}

bool physics::layers_collide(int a, int b) {
    // Layers outside the table collide with everything. The test also guards the shift below,
    // which is undefined for 32 or more.
    if (a < 0 || a >= 32 || b < 0 || b >= 32) return true;
    return (layer_table().rows[a] >> b) & 1u;
}

// ------------------------------------------------------------------ shapes
phys::ShapeKey collider_key(const Collider& c, Vec3 s) {
    // Slots 0 to 2 hold dimensions, 3 to 5 the scale and 6 to 8 the centre. Unused slots stay
    // zero, so two keys of the same kind compare equal exactly when their settings do. A collider
    // of none of the three types keeps kind 0.
    phys::ShapeKey k;
    if (auto* b = dynamic_cast<const BoxCollider*>(&c)) {
        k.kind = 1;
        k.v[0] = b->size.x, k.v[1] = b->size.y, k.v[2] = b->size.z;
    } else if (auto* sp = dynamic_cast<const SphereCollider*>(&c)) {
        k.kind = 2;
        k.v[0] = sp->radius;
    } else if (auto* cp = dynamic_cast<const CapsuleCollider*>(&c)) {
        k.kind = 3;
        k.v[0] = cp->radius, k.v[1] = cp->height;
    }
    k.v[3] = s.x, k.v[4] = s.y, k.v[5] = s.z;
    // The centre and the trigger flag do not alter the shape itself, but they are built into the
    // actor's offset and collision flags, so a change in either has to show up as a new key.
    k.v[6] = c.center.x, k.v[7] = c.center.y, k.v[8] = c.center.z;
    k.trigger = c.is_trigger;
    return k;
}

std::unique_ptr<btCollisionShape> make_collider_shape(const Collider& c, Vec3 s, phys::ShapeKey& key) {
    // The key is stored by the same call that builds the shape, so later comparisons in sync_actor
    // are against what the shape was really made from.
    key = collider_key(c, s);
    Vec3 as = glm::abs(s);
    constexpr float kMin = 1e-3f;
    switch (key.kind) {
    case 1: {
        // Absolute values let mirrored objects work: a size of 2 at scale -3 gives a half size of
        // 3. The minimum keeps a flat box from having no thickness at all.
        btVector3 half(std::max(std::fabs(key.v[0] * as.x) * 0.5f, kMin),
                       std::max(std::fabs(key.v[1] * as.y) * 0.5f, kMin),
                       std::max(std::fabs(key.v[2] * as.z) * 0.5f, kMin));
        // A wall 0.1 thick has a smallest half size of 0.05 and so gets a margin of 0.01; from a
        // half size of 0.2 upwards the margin is the full 0.04.
        auto box = std::make_unique<btBoxShape>(half);
        // Thin walls: keep the rounding margin well inside the box.
        box->setMargin(std::min(0.04f, 0.2f * std::min({half.x(), half.y(), half.z()})));
        return box;
    }
    // A Bullet sphere cannot be stretched, so uneven scale takes the largest axis.
    case 2: return std::make_unique<btSphereShape>(std::max(std::fabs(key.v[0]) * std::max({as.x, as.y, as.z}), kMin));
    case 3: {
        float r = std::max(std::fabs(key.v[0]) * std::max(as.x, as.z), kMin);
        // The collider's height is the total, while Bullet wants the cylinder between the caps:
        // height 2 with radius 0.5 leaves 1. A height below twice the radius leaves 0, which makes
        // a sphere.
        float h = std::fabs(key.v[1]) * as.y;
        return std::make_unique<btCapsuleShape>(r, std::max(0.0f, h - 2 * r));
    }
    default: return std::make_unique<btSphereShape>(kMin);
    }
}

// ------------------------------------------------------------------ world
PhysicsWorld::Impl::Impl(PhysicsWorld& o) : owner(o) {
    world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
    gravity = owner.gravity;
    world->setGravity(bt(gravity));
    world->setForceUpdateAllAabbs(false);  // static colliders update their boxes when moved
    filter = std::make_unique<PairFilter>();
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(filter.get());
    filter_version = layer_table().version;
}

PhysicsWorld::Impl::~Impl() {
    // Components can outlive the world. Clearing their back pointers makes their later on_disable
    // or destructor skip the call into it. The objects leave Bullet here while the world still
    // exists, since the members are destroyed only after this body.
    for (Actor* a : actors) {
        take_out(*a);
        for (Collider* c : a->colliders)
            if (c->body_) c->body_->world = nullptr, c->body_->actor = nullptr;
        if (a->rb && a->rb->body_) a->rb->body_->world = nullptr, a->rb->body_->actor = nullptr;
        if (a->cc && a->cc->body_) a->cc->body_->world = nullptr, a->cc->body_->actor = nullptr;
        delete a;
    }
    actors.clear();
}

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>(*this)) {
    g_current = this;
    // Components enabled before this world existed found none to register with, so they are picked
    // up now.
    impl_->adopt_existing();
}

PhysicsWorld::~PhysicsWorld() {
    impl_.reset();
    // If a newer world has become current in the meantime, it stays current.
    if (g_current == this) g_current = nullptr;
}

PhysicsWorld* PhysicsWorld::current() { return g_current; }
void PhysicsWorld::physics_step(float scaled_dt) { impl_->step(scaled_dt); }
void PhysicsWorld::sync() { impl_->sync_all(); }
uint64_t PhysicsWorld::substeps_run() const { return impl_->substeps; }

std::vector<CharacterController*> PhysicsWorld::characters() const {
    // Actors exist only while their component is registered, so no further test for enabled is
    // needed. The order is that of the slots, which destroy_actor can change.
    std::vector<CharacterController*> v;
    for (Actor* a : impl_->actors)
        if (a->kind == ActorKind::Character) v.push_back(a->cc);
    return v;
}

void PhysicsWorld::Impl::adopt_existing() {
    if (!Engine::exists()) return;
    auto objs = Engine::instance().objects();
    for (auto& o : objs) {
        if (o->destroy_requested() || !o->active_in_hierarchy()) continue;
        // Bodies go first so that add_collider finds them and joins the collider to the body
        // directly. The other way round, each collider would get a static actor that add_body then
        // had to dissolve.
        for (auto* rb : o->get_components<PhysicsBody>())
            if (rb->active_and_enabled()) add_body(*rb);
        for (auto* c : o->get_components<Collider>())
            if (c->active_and_enabled()) add_collider(*c);
        for (auto* cc : o->get_components<CharacterController>())
            if (cc->active_and_enabled()) add_character(*cc);
    }
}

// Creates the record only; the caller must fill in its component and run the matching build
// function, which makes the Bullet object and inserts it.
Actor* PhysicsWorld::Impl::new_actor(ActorKind kind, SceneObject& o) {
    auto* a = new Actor;
    a->kind = kind;
    // Actors and colliders draw ids from one counter, so the two kinds can be mixed as part ids in
    // contact keys without clashing.
    a->id = next_id++;
    a->object = &o;
    a->pos = o.position();
    a->rot = o.rotation();
    a->scale = o.scale();
    a->layer = o.layer();
    a->slot = actors.size();
    actors.push_back(a);
    dirty = true;
    return a;
}

void PhysicsWorld::Impl::destroy_actor(Actor* a) {
    // The object leaves Bullet before its memory goes. Only contacts under the actor's own id are
    // forgotten; those under a collider's id stay, as the collider may live on in another actor.
    take_out(*a);
    forget_contacts(a->id);
    // Removal without shifting: the last actor moves into the gap and its slot is corrected. With
    // five actors, removing slot 1 moves the one from slot 4 there. For the last actor this is a
    // harmless self-assignment.
    size_t i = a->slot;
    actors[i] = actors.back();
    actors[i]->slot = i;
    actors.pop_back();
    delete a;
}

void PhysicsWorld::Impl::insert(Actor& a) {
    if (a.in_world || !a.co) return;
    if (auto* rb = phys::rigid(a.co.get())) {
        // Group and mask are all ones because PairFilter makes the choice.
        world->addRigidBody(rb, -1, -1);
        // Bodies are flagged to ignore the world's gravity, so each gets its own after it is
        // added. It is zero for kinematic bodies and for those with use_gravity off.
        rb->setGravity(a.rb && a.rb->use_gravity && a.dynamic ? bt(owner.gravity) : btVector3(0, 0, 0));
    } else {
        world->addCollisionObject(a.co.get(), -1, -1);
    }
    a.in_world = true;
}

void PhysicsWorld::Impl::take_out(Actor& a) {
    // Does nothing for an actor already out, so sync_actor and the build functions can both call
    // it.
    if (!a.in_world) return;
    if (auto* rb = phys::rigid(a.co.get())) world->removeRigidBody(rb);
    else world->removeCollisionObject(a.co.get());
    a.in_world = false;
}

btTransform PhysicsWorld::Impl::object_frame(const Actor& a) const {
    if (a.kind == ActorKind::Character) {
        // The centre turns and scales with the object but the capsule itself gets no rotation.
        // With centre (0, 1, 0), scale 2 and no turn, the capsule's middle is 2 above the object.
        Vec3 c = a.pos + a.rot * (a.cc->center * a.scale);
        return btTransform(btQuaternion::getIdentity(), bt(c));
    }
    // The offset already contains the scaled collider centre, so it has to be rebuilt when the
    // scale changes. step applies its inverse to get back from the body to the object.
    return btTransform(bt(a.rot), bt(a.pos)) * a.offset;
}

void PhysicsWorld::Impl::place(Actor& a) {
    if (!a.co) return;
    btTransform t = object_frame(a);
    if (auto* rb = phys::rigid(a.co.get())) {
        // Bullet takes a kinematic body's velocity from the difference between these two
        // transforms. Setting both makes the move a jump without speed.
        rb->setCenterOfMassTransform(t);
        rb->setInterpolationWorldTransform(t);
        // A sleeping body would otherwise stay where it was put, even in mid-air.
        if (a.dynamic) rb->activate(true);
    } else {
        a.co->setWorldTransform(t);
        a.co->setInterpolationWorldTransform(t);
    }
    // Boxes of inactive objects are not refreshed by the step, so the broadphase would keep
    // looking for this one at its old place. An object outside the world has no broadphase entry
    // to update.
    if (a.in_world) world->updateSingleAabb(a.co.get());
}

void PhysicsWorld::Impl::build_fixed(Actor& a) {
    Collider& c = *a.colliders.front();
    // Shape and flags change while the object is out of the world, so that inserting it again
    // starts with fresh pairs and no cached contact against the old shape.
    take_out(a);
    if (!a.co) a.co = std::make_unique<btCollisionObject>();
    // The shape belongs to the collider and Bullet only borrows it, so it must not be freed while
    // this object is in the world.
    a.co->setCollisionShape(c.body_->shape.get());
    a.co->setUserPointer(&a);
    a.trigger = c.is_trigger;
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    // Bullet still makes contact points for a trigger, which collect_contacts reads, but the
    // solver does not push anything apart.
    if (a.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    a.co->setCollisionFlags(flags);
    a.co->setFriction(0.5f);
    a.offset = btTransform(btQuaternion::getIdentity(), bt(c.center * a.scale));
    // Placed before it is inserted, so its first broadphase box is already at the right spot.
    place(a);
    insert(a);
}

void PhysicsWorld::Impl::build_body(Actor& a) {
    PhysicsBody& r = *a.rb;
    btVector3 lin(0, 0, 0), ang(0, 0, 0);
    bool had = false;
    // The Bullet body is made anew every time, so its speeds are carried over by hand. Without
    // that, changing the mass or adding a collider would stop a moving object.
    if (auto* old = phys::rigid(a.co.get())) {
        lin = old->getLinearVelocity();
        ang = old->getAngularVelocity();
        had = true;
    }
    take_out(a);
    a.co.reset();

    a.offset = btTransform::getIdentity();
    for (Collider* c : a.colliders) c->body_->child = -1;
    std::unique_ptr<btCollisionShape> own;
    btCollisionShape* shape = nullptr;
    // A body without colliders still moves by gravity, force and velocity, and Bullet needs some
    // shape for it.
    if (a.colliders.empty()) {
        own = std::make_unique<btEmptyShape>();
        shape = own.get();
    } else if (a.colliders.size() == 1) {
        // A lone convex shape keeps Bullet's continuous collision available.
        Collider& c = *a.colliders.front();
        shape = c.body_->shape.get();
        // The centre of mass is then the collider's centre, and the offset leads back to the
        // object. A compound has it at the object's origin instead, with the centres in the child
        // transforms.
        a.offset.setOrigin(bt(c.center * a.scale));
    } else {
        auto comp = std::make_unique<btCompoundShape>();
        for (size_t i = 0; i < a.colliders.size(); ++i) {
            Collider& c = *a.colliders[i];
            comp->addChildShape(btTransform(btQuaternion::getIdentity(), bt(c.center * a.scale)), c.body_->shape.get());
            // Contact points name a compound's child by this index, which part_id turns back into
            // a collider. The whole compound is rebuilt when a collider leaves, so the numbers
            // stay in step with the list.
            c.body_->child = int(i);
        }
        shape = comp.get();
        own = std::move(comp);
    }
    // The test for empty is needed because all_of is true for an empty list, which would make a
    // body without colliders a trigger.
    a.trigger = !a.colliders.empty() &&
                std::all_of(a.colliders.begin(), a.colliders.end(), [](Collider* c) { return c->is_trigger; });

    bool kin = r.is_kinematic;
    // Bullet treats mass 0 as immovable, which suits a kinematic body. The minimum keeps a dynamic
    // body with a mass of zero or less from becoming immovable too.
    float mass = kin ? 0.0f : std::max(r.mass, 1e-4f);
    btVector3 inertia(0, 0, 0);
    if (!kin && !a.colliders.empty()) shape->calculateLocalInertia(mass, inertia);
    // There is no motion state, since transforms are read and written directly. Bullet scales
    // velocity by (1 - damping)^dt, so a drag of 1 gives a damping of about 0.63 and leaves about
    // 0.37 of the speed after one second.
    btRigidBody::btRigidBodyConstructionInfo ci(mass, nullptr, shape, inertia);
    // Drag is a rate per second; Bullet's damping is the fraction lost per second.
    ci.m_linearDamping = 1.0f - std::exp(-std::max(0.0f, r.drag));
    ci.m_angularDamping = 1.0f - std::exp(-0.05f);
    ci.m_friction = 0.5f;
    ci.m_restitution = 0.0f;
    auto body = std::make_unique<btRigidBody>(ci);
    body->setUserPointer(&a);
    // Keeps addRigidBody and the world's setGravity from overwriting the gravity that insert and
    // step give to this body.
    body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    int cflags = body->getCollisionFlags();
    if (kin) {
        cflags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        body->setActivationState(DISABLE_DEACTIVATION);
    }
    if (a.trigger) cflags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    body->setCollisionFlags(cflags);
    a.dynamic = !kin;
    // Our own sweep keeps fast bodies from tunnelling (see sweep_fast_bodies); Bullet's
    // swept-sphere clamp lets shells through thin walls at an angle.
    a.ccd_radius = std::max(inner_radius(*shape), 1e-3f);
    // Bullet's sweep takes only convex shapes, so a compound is swept as a sphere of its inner
    // radius. An old sphere has to go when the shape is convex again, because sweep_fast_bodies
    // prefers the sphere whenever there is one.
    a.ccd_sphere.reset();
    if (!shape->isConvex()) a.ccd_sphere = std::make_unique<btSphereShape>(a.ccd_radius);
    a.co = std::move(body);
    // The previous own shape is freed here, after the body that used it has gone.
    a.own_shape = std::move(own);
    place(a);
    auto* rb = phys::rigid(a.co.get());
    // A velocity set while the component was unregistered, or saved by remove_body, takes the
    // place of the old body's linear velocity.
    if (r.has_pending_velocity_) {
        lin = bt(r.pending_velocity_);
        r.has_pending_velocity_ = false;
        had = true;
    }
    if (had && !kin) {
        rb->setLinearVelocity(lin);
        rb->setAngularVelocity(ang);
    }
    insert(a);
    // sync_actor compares the component with these copies and rebuilds the body when one differs.
    a.body_key = {r.mass, r.drag, 0, 0};
    a.body_flags = {r.use_gravity, r.is_kinematic, r.continuous};
}

void PhysicsWorld::Impl::build_character(Actor& a) {
    CharacterController& cc = *a.cc;
    take_out(a);
    if (!a.co) a.co = std::make_unique<btCollisionObject>();
    // Same sizing as a capsule collider: radius 0.5 and height 2 give a cylinder of 1 between the
    // caps, and a height too small for the caps gives a sphere.
    float r = std::max(cc.radius * abs_max(a.scale.x, a.scale.z), 1e-3f);
    float h = cc.height * std::fabs(a.scale.y);
    a.own_shape = std::make_unique<btCapsuleShape>(r, std::max(0.0f, h - 2 * r));
    a.co->setCollisionShape(a.own_shape.get());
    a.co->setUserPointer(&a);
    // Kinematic, so the solver never moves the capsule; it goes where place puts it.
    a.co->setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT);
    a.co->setActivationState(DISABLE_DEACTIVATION);
    a.cc_key = character_key(cc, a.scale);
    place(a);
    insert(a);
}

// ------------------------------------------------------------------ registration
void PhysicsWorld::Impl::add_collider(Collider& c) {
    // Still registered: nothing to do. A body_ left over from a destroyed world has no world
    // pointer and is replaced.
    if (c.body_ && c.body_->world) return;
    c.body_ = std::make_unique<Collider::Body>();
    c.body_->world = this;
    c.body_->id = next_id++;
    SceneObject& o = c.object();
    c.body_->shape = make_collider_shape(c, o.scale(), c.body_->key);
    dirty = true;
    // Whichever of the two is registered first, the collider ends up in the body: here when the
    // body is already known, in add_body when it comes later.
    PhysicsBody* rb = o.get_component<PhysicsBody>();
    if (rb && rb->body_ && rb->body_->actor) {
        Actor& a = *rb->body_->actor;
        a.colliders.push_back(&c);
        c.body_->actor = &a;
        build_body(a);
        return;
    }
    Actor* a = new_actor(ActorKind::Fixed, o);
    a->colliders = {&c};
    c.body_->actor = a;
    build_fixed(*a);
}

void PhysicsWorld::Impl::remove_collider(Collider& c) {
    if (!c.body_) return;
    // The world went first and took the actor with it, so only the collider's own side is left to
    // free.
    if (!c.body_->world) {
        c.body_.reset();
        return;
    }
    // If the collider comes back, it gets a new id and its contacts count as new.
    forget_contacts(c.body_->id);
    if (Actor* a = c.body_->actor) {
        if (a->kind == ActorKind::Fixed) {
            destroy_actor(a);
        } else {
            // The collider leaves the list before the rebuild, so the new body no longer refers to
            // its shape.
            std::erase(a->colliders, &c);
            build_body(*a);  // before the collider's shape goes
        }
    }
    c.body_.reset();
    dirty = true;
}

void PhysicsWorld::Impl::add_body(PhysicsBody& r) {
    if (r.body_ && r.body_->world) return;
    r.body_ = std::make_unique<PhysicsBody::Body>();
    r.body_->world = this;
    SceneObject& o = r.object();
    Actor* a = new_actor(ActorKind::Body, o);
    a->rb = &r;
    r.body_->actor = a;
    // The object's colliders leave their static actors and join the body.
    for (Collider* c : o.get_components<Collider>()) {
        // Colliders that are not registered are passed over; they join through add_collider when
        // they are enabled.
        if (!c->body_ || c->body_->world != this) continue;
        // Only the static actor goes. The collider keeps its shape and id, so contacts recorded
        // under that id are not reported a second time because of the change.
        if (c->body_->actor && c->body_->actor->kind == ActorKind::Fixed) destroy_actor(c->body_->actor);
        c->body_->actor = a;
        a->colliders.push_back(c);
    }
    build_body(*a);
}

void PhysicsWorld::Impl::remove_body(PhysicsBody& r) {
    if (!r.body_) return;
    if (!r.body_->world || !r.body_->actor) {
        r.body_.reset();
        return;
    }
    Actor* a = r.body_->actor;
    // Saved so that velocity() still answers while the body is disabled, and so that build_body
    // can resume the movement when it is enabled again.
    if (auto* b = phys::rigid(a->co.get())) {
        r.pending_velocity_ = phys::to_vec(b->getLinearVelocity());
        r.has_pending_velocity_ = true;
    }
    // Copied, because the list goes with the actor.
    auto cols = a->colliders;
    destroy_actor(a);
    r.body_.reset();
    // The colliders stay as static ones, unless the whole object is going.
    bool going = cols.empty() || cols.front()->object().destroy_requested();
    for (Collider* c : cols) {
        c->body_->actor = nullptr;
        c->body_->child = -1;
        // Colliders of an object being destroyed stay registered without an actor, which
        // remove_collider accepts. This spares building static actors that would go at once.
        if (going) continue;
        Actor* s = new_actor(ActorKind::Fixed, c->object());
        s->colliders = {c};
        c->body_->actor = s;
        build_fixed(*s);
    }
}

void PhysicsWorld::Impl::add_character(CharacterController& cc) {
    if (cc.body_ && cc.body_->world) return;
    cc.body_ = std::make_unique<CharacterController::Body>();
    cc.body_->world = this;
    Actor* a = new_actor(ActorKind::Character, cc.object());
    a->cc = &cc;
    cc.body_->actor = a;
    build_character(*a);
}

void PhysicsWorld::Impl::remove_character(CharacterController& cc) {
    if (!cc.body_) return;
    // The world's destructor clears both pointers, so nothing is removed twice.
    if (cc.body_->world && cc.body_->actor) destroy_actor(cc.body_->actor);
    cc.body_.reset();
}

void PhysicsWorld::Impl::forget_contacts(uint64_t id) {
    // Keys are ordered by size, so an id can be in either half.
    auto involves = [&](uint64_t k) { return (k >> 32) == id || (k & 0xffffffffu) == id; };
    std::erase_if(touching, involves);
    std::erase_if(grace, [&](const auto& g) { return involves(g.first); });
}

// ------------------------------------------------------------------ sync
void PhysicsWorld::Impl::sync_actor(Actor& a) {
    SceneObject& o = *a.object;
    Vec3 p = o.position();
    Quat r = o.rotation();
    Vec3 s = o.scale();
    // An exact comparison is enough: step stores what the object returns after writing it, so a
    // simulated body does not look as if it had been moved by hand.
    bool moved = p != a.pos || r != a.rot;
    bool rebuilt = false;
    if (s != a.scale) {
        a.scale = s;
        moved = true;
    }
    a.pos = p;
    a.rot = r;
    switch (a.kind) {
    case ActorKind::Fixed: {
        Collider& c = *a.colliders.front();
        if (collider_key(c, s) != c.body_->key) {
            // Out of the world before the assignment below frees the shape that Bullet is using.
            take_out(a);
            c.body_->shape = make_collider_shape(c, s, c.body_->key);
            build_fixed(a);
            rebuilt = true;
        }
        break;
    }
    case ActorKind::Body: {
        PhysicsBody& rb = *a.rb;
        // The settings copied by build_body and the keys of all its colliders are checked; any
        // difference rebuilds the body once, however many changed.
        bool change = a.body_key != std::array<float, 4>{rb.mass, rb.drag, 0, 0} ||
                      a.body_flags != std::array<bool, 3>{rb.use_gravity, rb.is_kinematic, rb.continuous};
        for (Collider* c : a.colliders) change = change || collider_key(*c, s) != c->body_->key;
        if (change) {
            // Taken out before any shape is freed. The Bullet body itself stays until build_body
            // has read its speeds.
            take_out(a);
            for (Collider* c : a.colliders)
                if (collider_key(*c, s) != c->body_->key) c->body_->shape = make_collider_shape(*c, s, c->body_->key);
            build_body(a);
            rebuilt = true;
        }
        break;
    }
    case ActorKind::Character: {
        CharacterController& cc = *a.cc;
        if (character_key(cc, s) != a.cc_key) {
            build_character(a);
            rebuilt = true;
        }
        break;
    }
    }
    if (o.layer() != a.layer) {
        a.layer = o.layer();
        // A layer needs no rebuild, because the filter reads it from the actor. sync_all drops the
        // cached pairs once, after all the actors are up to date.
        refilter = true;
    }
    // The build functions already place the object, so this is for a plain move.
    if (moved && !rebuilt) place(a);
}

void PhysicsWorld::Impl::sync_all() {
    for (size_t i = 0; i < actors.size(); ++i) sync_actor(*actors[i]);
    // The layer table is shared, so each world compares its version with the one it last applied.
    if (layer_table().version != filter_version) {
        filter_version = layer_table().version;
        refilter = true;
    }
    if (refilter) {
        RefilterPairs drop;
        broadphase.getOverlappingPairCache()->processAllOverlappingPairs(&drop, &dispatcher);
        refilter = false;
    }
    dirty = false;
    synced_frame = Engine::exists() ? Engine::instance().frame_count() : 0;
}

void PhysicsWorld::Impl::sync_if_stale() {
    // Costs one full sync per frame at most unless something was registered or removed in between.
    // Without an engine the frame counts as 0 throughout.
    uint64_t f = Engine::exists() ? Engine::instance().frame_count() : 0;
    if (dirty || f != synced_frame) sync_all();
}

// ------------------------------------------------------------------ stepping
uint64_t PhysicsWorld::Impl::part_id(const Actor& a, int child) const {
    // Contacts are tracked by collider where there is one, otherwise by actor. The child index
    // counts only for compounds; an index out of range, such as -1, falls back to the first
    // collider.
    if (a.kind == ActorKind::Character || a.colliders.empty()) return a.id;
    if (a.colliders.size() > 1 && child >= 0 && size_t(child) < a.colliders.size())
        return a.colliders[child]->body_->id;
    return a.colliders.front()->body_->id;
}

Collider* PhysicsWorld::Impl::part_collider(const Actor& a, int child) const {
    // Chooses by the same rules as part_id, so the two agree on which collider was meant.
    if (a.kind == ActorKind::Character || a.colliders.empty()) return nullptr;
    if (a.colliders.size() > 1 && child >= 0 && size_t(child) < a.colliders.size()) return a.colliders[child];
    return a.colliders.front();
}

namespace {
// The first thing a fast body met on its way through the last substep.
struct FastSweep : btCollisionWorld::ConvexResultCallback {
    const Actor* self = nullptr;
    btVector3 dir;
    float length = 0;
    const btCollisionObject* hit = nullptr;
    int child = -1;
    btVector3 normal{0, 0, 0};
    // Replaces the base class's group and mask test. Triggers are left out, as a body must pass
    // through them, and actors_interact also rules out the body itself.
    bool needsCollision(btBroadphaseProxy* p) const override {
        const Actor* other = actor_of(static_cast<btCollisionObject*>(p->m_clientObject));
        return other && !other->trigger && actors_interact(*self, *other);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override {
        // Bullet may give the normal in the hit object's own axes. It has to be in world axes to
        // be compared with the direction of travel.
        btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // What it already touched at the start is the narrow phase's business: a body only
        // tunnels through something it had not reached yet.
        if (n.dot(dir) > -1e-3f || r.m_hitFraction * length < 1e-3f || r.m_hitFraction >= m_closestHitFraction)
            return m_closestHitFraction;
        // Bullet uses the returned fraction as the new limit, so later candidates must be nearer.
        // Returning the old one above ignores a hit.
        m_closestHitFraction = r.m_hitFraction;
        hit = r.m_hitCollisionObject;
        // For a compound this is the child's index. Plain shapes give no shape info, and -1 then
        // leads part_id to the first collider.
        child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        normal = n.normalized();
        return r.m_hitFraction;
    }
};
}  // namespace

// A body that moved farther than its own inner radius in one substep (or any distance,
// when continuous) may have passed through something thin: sweep its shape along the
// way, and when it met something, put it back there with its speed into the surface gone.
// The contact is reported now; the narrow phase picks it up from the next substep.
void PhysicsWorld::Impl::sweep_fast_bodies(const std::vector<std::pair<Actor*, btVector3>>& before,
                                           std::vector<Contact>& fresh) {
    for (auto& [a, prev] : before) {
        auto* body = phys::rigid(a->co.get());
        if (!body || !a->in_world || a->colliders.empty()) continue;
        btTransform cur = body->getWorldTransform();
        btVector3 motion = cur.getOrigin() - prev;
        float len = motion.length();
        // With a radius of 0.5 and substeps of 1/60, a ball at 20 units per second moves 0.33 and
        // is not swept; at 60 it moves 1 and is. A continuous body is swept for any movement that
        // is not practically zero.
        if (len < 1e-6f || (!a->rb->continuous && len <= a->ccd_radius)) continue;
        const btCollisionShape* cs = a->co->getCollisionShape();
        // The cast holds because build_body makes a sphere for every shape that is not convex.
        const btConvexShape* shape = a->ccd_sphere ? a->ccd_sphere.get() : static_cast<const btConvexShape*>(cs);
        FastSweep cb;
        cb.self = a;
        cb.dir = motion / len;
        cb.length = len;
        // Both ends use the final rotation, so only the movement along the line is swept, not the
        // turn made during the substep.
        btTransform from(cur.getBasis(), prev);
        world->convexSweepTest(shape, from, cur, cb);
        if (!cb.hit || cb.m_closestHitFraction >= 1) continue;
        cur.setOrigin(prev + motion * cb.m_closestHitFraction);
        body->setCenterOfMassTransform(cur);
        body->setInterpolationWorldTransform(cur);
        world->updateSingleAabb(body);
        btVector3 v = body->getLinearVelocity();
        float vn = v.dot(cb.normal);
        // Only speed into the surface is removed; sliding stays. With velocity (30, -2, 0) and
        // normal (-1, 0, 0), vn is -30 and (0, -2, 0) remains. A body already moving away is left
        // alone.
        if (vn < 0) body->setLinearVelocity(v - cb.normal * vn);
        const Actor* other = actor_of(cb.hit);
        uint64_t key = pair_key(part_id(*a, -1), part_id(*other, cb.child));
        // Entering the pair in touching right away keeps collect_contacts from reporting it a
        // second time.
        if (!touching.count(key)) {
            touching.insert(key);
            fresh.push_back({a->object->ref(), other->object->ref()});
        }
        // collect_contacts lowers this once per substep. Starting at 2, the pair survives this
        // substep's count and the next one's; in the third it is dropped unless the narrow phase
        // has found it by then.
        grace[key] = 2;
    }
}

void PhysicsWorld::Impl::collect_contacts(std::vector<Contact>& fresh, std::unordered_set<uint64_t>& now) {
    now.clear();
    int n = dispatcher.getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        int np = m->getNumContacts();
        // Bullet keeps a manifold while the boxes of two objects overlap, even with no contact
        // point in it.
        if (np == 0) continue;
        const Actor* a = actor_of(m->getBody0());
        const Actor* b = actor_of(m->getBody1());
        if (!a || !b) continue;
        // A gap of 0.01 does not start a contact, as it is above kTouch, but it does keep an
        // existing one. For that case point 0 serves to identify the parts.
        int close = -1;
        for (int k = 0; k < np; ++k)
            if (m->getContactPoint(k).getDistance() <= kTouch) {
                close = k;
                break;
            }
        const btManifoldPoint& pt = m->getContactPoint(close >= 0 ? close : 0);
        uint64_t key = pair_key(part_id(*a, pt.m_index0), part_id(*b, pt.m_index1));
        if (touching.count(key)) {
            now.insert(key);
        } else if (close >= 0) {
            now.insert(key);
            // One pair can be added more than once in a substep, since touching is not updated
            // until the end. step reduces the list to one report for each pair of objects.
            fresh.push_back({a->object->ref(), b->object->ref()});
        }
    }
    // Contacts found by the fast-body sweep stay until the narrow phase sees them.
    for (auto it = grace.begin(); it != grace.end();) {
        if (now.count(it->first) || --it->second < 0) {
            it = grace.erase(it);
        } else {
            if (touching.count(it->first)) now.insert(it->first);
            ++it;
        }
    }
    // Pairs not seen this time fall out here, so their next touch counts as new.
    touching.swap(now);
}

void PhysicsWorld::Impl::step(float dt) {
    // Done even when the frame runs no substep, so casts afterwards see where the objects are now.
    sync_all();
    // Negative, infinite and NaN times count as no time, which keeps them out of the accumulator.
    if (dt < 0 || !std::isfinite(dt)) dt = 0;
    if (owner.gravity != gravity) {
        gravity = owner.gravity;
        world->setGravity(bt(gravity));
        for (Actor* a : actors)
            if (auto* rb = phys::rigid(a->co.get()); rb && a->dynamic && a->rb->use_gravity) {
                rb->setGravity(bt(gravity));
                rb->activate(true);
            }
    }

    const double h = std::max(1e-4f, owner.fixed_step);
    accumulator += dt;
    // With a step of 1/60, a frame of 0.04 holds 2.4 steps: two run and about 0.0067 is kept. The
    // small allowance lets a frame that rounding left just short of a full step still run it.
    int n = int(std::floor((accumulator + h * 1e-3) / h));
    if (n > owner.max_substeps) {
        // A slow frame runs the most substeps allowed and drops the rest of its time, so
        // it cannot make the next frame slower still.
        n = std::max(0, owner.max_substeps);
        accumulator = 0;
    } else {
        // Because of that allowance the rest can come out slightly below zero, so it is held at
        // zero.
        accumulator = std::max(0.0, accumulator - n * h);
    }

    // Forces added last frame act for this frame's time: spread over the substeps, or as
    // one change of velocity when the frame runs none, so the result does not depend on
    // the frame rate.
    struct Push {
        btRigidBody* body;
        btVector3 force;
    };
    std::vector<Push> pushes;
    for (Actor* a : actors) {
        if (a->kind != ActorKind::Body) continue;
        PhysicsBody::Body& rb = *a->rb->body_;
        if (rb.force == Vec3(0, 0, 0)) continue;
        Vec3 f = rb.force;
        // Cleared before the tests below, so a force on a kinematic body or in a frame without
        // time is discarded and does not build up.
        rb.force = Vec3(0, 0, 0);
        auto* body = phys::rigid(a->co.get());
        if (!a->dynamic || !body || dt <= 0) continue;
        body->activate(true);
        // Either way the momentum gained is force times dt. With dt 0.04 and two substeps of 1/60
        // the force is scaled by 1.2, and 1.2 times 0.0333 is 0.04 again.
        if (n == 0) body->applyCentralImpulse(bt(f * dt));
        else pushes.push_back({body, bt(f * float(dt / (n * h)))});
    }

    std::vector<Contact> fresh;
    std::unordered_set<uint64_t> now;
    std::vector<std::pair<Actor*, btVector3>> before;
    for (int i = 0; i < n; ++i) {
        // Starting points for the sweep. Sleeping bodies are left out, as they have no path to
        // check.
        before.clear();
        for (Actor* a : actors)
            if (a->dynamic && a->in_world && a->co->isActive())
                before.emplace_back(a, a->co->getWorldTransform().getOrigin());
        // Bullet clears forces after every stepSimulation, so they are applied again for each
        // substep.
        for (auto& p : pushes) p.body->applyCentralForce(p.force);
        // With 0 as the maximum, Bullet runs exactly one step of length h and leaves its own time
        // keeping out of it; the accumulator above does that work.
        world->stepSimulation(btScalar(h), 0, btScalar(h));
        ++substeps;
        // The sweep must come before the collection, which then carries its pairs over through
        // grace.
        sweep_fast_bodies(before, fresh);
        collect_contacts(fresh, now);
    }

    for (Actor* a : actors) {
        // Sleeping bodies have not moved, so their objects are not written.
        if (!a->dynamic || !a->in_world || !a->co->isActive()) continue;
        btTransform t = a->co->getWorldTransform() * a->offset.inverse();
        a->object->set_position_and_rotation(phys::to_vec(t.getOrigin()), phys::to_quat(t.getRotation()));
        // Read back from the object, not taken from t, so that rounding on the way does not make
        // sync_actor see a move and wake the body.
        a->pos = a->object->position();
        a->rot = a->object->rotation();
    }

    // Contact hooks last: they may disable colliders or destroy objects.
    std::vector<std::pair<SceneObject*, SceneObject*>> told;
    for (auto& c : fresh) {
        SceneObject* a = c.a.get();
        SceneObject* b = c.b.get();
        if (!a || !b) continue;
        // Ordering by address makes (a, b) and (b, a) one entry, including pairs found in
        // different substeps of this frame.
        auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
        if (std::find(told.begin(), told.end(), key) != told.end()) continue;  // one report per object pair
        told.push_back(key);
        for (auto [self, other] : {std::make_pair(a, b), std::make_pair(b, a)}) {
            // Whether a component is active is tested just before its own call, so one that an
            // earlier hook disabled is passed over.
            auto comps = self->components();
            for (auto& comp : comps)
                if (comp->active_and_enabled()) comp->on_collision(*other);
        }
    }
}

// ------------------------------------------------------------------ components
namespace {
// Null while there is no world. Components then enable without registering, and a world created
// later adopts them.
PhysicsWorld::Impl* world_impl() { return g_current ? &g_current->impl() : nullptr; }
}  // namespace

// Defined here, where the Body types are complete, because the unique_ptr members need that to
// destroy them.
Collider::Collider() = default;
PhysicsBody::PhysicsBody() = default;
CharacterController::CharacterController() = default;

void Collider::on_enable() {
    if (auto* w = world_impl()) w->add_collider(*this);
}
void Collider::on_disable() {
    if (body_ && body_->world) body_->world->remove_collider(*this);
    // remove_collider already frees it; this is for a collider whose world has gone.
    body_.reset();
}
void Collider::on_destroy() { on_disable(); }
// A last chance to unregister, so that no actor keeps a pointer to a collider deleted without
// being disabled first.
Collider::~Collider() {
    if (body_ && body_->world) body_->world->remove_collider(*this);
}

void PhysicsBody::on_enable() {
    if (auto* w = world_impl()) w->add_body(*this);
}
void PhysicsBody::on_disable() {
    // Leaves the object's colliders registered, as static ones, and stores the velocity in this
    // component.
    if (body_ && body_->world) body_->world->remove_body(*this);
    body_.reset();
}
void PhysicsBody::on_destroy() { on_disable(); }
PhysicsBody::~PhysicsBody() {
    if (body_ && body_->world) body_->world->remove_body(*this);
}

Vec3 PhysicsBody::velocity() const {
    // Bullet holds the true velocity while the body is registered; otherwise the answer is what
    // was last set or saved.
    if (body_ && body_->actor)
        if (auto* b = phys::rigid(body_->actor->co.get())) return phys::to_vec(b->getLinearVelocity());
    return pending_velocity_;
}

void PhysicsBody::set_velocity(Vec3 v) {
    if (body_ && body_->actor)
        if (auto* b = phys::rigid(body_->actor->co.get())) {
            b->setLinearVelocity(bt(v));
            // Setting a velocity does not wake a sleeping body by itself.
            b->activate(true);
            return;
        }
    // Kept until build_body makes the Bullet body, so a velocity can be set before the component
    // is enabled.
    pending_velocity_ = v;
    has_pending_velocity_ = true;
}

void PhysicsBody::add_force(Vec3 f) {
    // Forces add up until step uses them. Without registration there is nowhere to keep one, so it
    // is dropped.
    if (body_) body_->force += f;
}

void CharacterController::on_enable() {
    if (auto* w = world_impl()) w->add_character(*this);
}
void CharacterController::on_disable() {
    if (body_ && body_->world) body_->world->remove_character(*this);
    body_.reset();
}
void CharacterController::on_destroy() { on_disable(); }
CharacterController::~CharacterController() {
    if (body_ && body_->world) body_->world->remove_character(*this);
}

Vec3 CharacterController::move(Vec3 delta) {
    // A disabled controller stays where it is and reports no movement.
    if (!active_and_enabled()) return Vec3(0, 0, 0);
    if (!body_ || !body_->world || !body_->actor) {
        // No physics world: nothing to meet.
        object().translate(delta);
        return delta;
    }
    return body_->world->move_character(*this, delta);
}
