// Sphere and ray casts against the physics world.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_internal.h"

using phys::Actor;
using phys::bt;

namespace {

// Decides which colliders a cast may see. The three callbacks below ask it from needsCollision,
// which replaces Bullet's own group and mask test.
struct QueryFilter {
    uint32_t mask = ~0u;
    const SceneObject* ignore = nullptr;
    const std::vector<const btCollisionObject*>* skip = nullptr;

    bool accept(const btCollisionObject* co) const {
        const Actor* a = actor_of(co);
        if (!a || a->trigger) return false;
        // A layer outside 0 to 31 has no bit in the mask, so such an actor is not filtered by
        // layer; the range check also keeps the shift valid.
        if (a->layer >= 0 && a->layer < 32 && !(mask & (1u << a->layer))) return false;
        if (ignore && phys::in_tree(a->object, ignore)) return false;
        if (skip && std::find(skip->begin(), skip->end(), co) != skip->end()) return false;
        return true;
    }
};

// What a sphere overlaps where it starts: those colliders are not reported by the cast.
struct StartOverlaps : btCollisionWorld::ContactResultCallback {
    QueryFilter filter;
    const btCollisionObject* probe = nullptr;
    std::vector<const btCollisionObject*> found;
    bool needsCollision(btBroadphaseProxy* p) const override {
        return filter.accept(static_cast<const btCollisionObject*>(p->m_clientObject));
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        // Distance is negative when shapes overlap. The small tolerance keeps a surface that is
        // merely touched at the start castable: 0 passes through to the cast, -0.01 is skipped.
        if (cp.getDistance() >= -1e-4f) return 0;
        const btCollisionObject* other =
            w0->getCollisionObject() == probe ? w1->getCollisionObject() : w0->getCollisionObject();
        // One collider can yield several contact points but is listed once.
        if (std::find(found.begin(), found.end(), other) == found.end()) found.push_back(other);
        return 0;
    }
};

// Keeps the earliest hit of a sphere sweep. Bullet starts m_closestHitFraction at 1, the end of
// the sweep, and returning the smaller fraction lets it drop farther candidates.
struct SweepNearest : btCollisionWorld::ConvexResultCallback {
    QueryFilter filter;
    const btCollisionObject* hit = nullptr;
    int child = -1;
    btVector3 point{0, 0, 0}, normal{0, 1, 0};
    bool needsCollision(btBroadphaseProxy* p) const override {
        return filter.accept(static_cast<const btCollisionObject*>(p->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override {
        if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        hit = r.m_hitCollisionObject;
        // Shape info may be absent. When present, the index is a triangle for a mesh or a child
        // for a compound; make_hit sorts out which matters.
        child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        normal = normal_in_world ? r.m_hitNormalLocal : hit->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        point = r.m_hitPointLocal;
        return r.m_hitFraction;
    }
};

// The ray version of SweepNearest. It stores the object in the base class's m_collisionObject,
// since hasHit() tests that field, and keeps no point because ray_cast works it out from the
// fraction.
struct RayNearest : btCollisionWorld::RayResultCallback {
    QueryFilter filter;
    int child = -1;
    btVector3 normal{0, 1, 0};
    bool needsCollision(btBroadphaseProxy* p) const override {
        return filter.accept(static_cast<const btCollisionObject*>(p->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
        if (r.m_hitFraction >= m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        normal = normal_in_world ? r.m_hitNormalLocal
                                 : m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
};

// How far a cast from `origin` must reach to leave everything in the world behind.
float reach(btDbvtBroadphase& bp, Vec3 origin) {
    btVector3 mn, mx;
    bp.getBroadphaseAabb(mn, mx);
    // An inverted box has no extent. For a ray the zero leaves no length, so prepare() refuses the
    // cast.
    if (mn.x() > mx.x()) return 0;
    float far2 = 0;
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick a corner: 5 is max x, min y, max z. The farthest point of a box is
        // always a corner, even from inside it.
        btVector3 c((i & 1) ? mx.x() : mn.x(), (i & 2) ? mx.y() : mn.y(), (i & 4) ? mx.z() : mn.z());
        far2 = std::max(far2, (c - bt(origin)).length2());
    }
    return std::sqrt(far2) + 1.0f;
}

struct Prepared {
    PhysicsWorld::Impl* world = nullptr;
    Vec3 dir{0, 0, 0};
    float length = 0;
    uint32_t mask = 0;
};

// Shared start of both casts; `q` is usable only when this returns true.
bool prepare(Prepared& q, Vec3 direction, float max_distance, uint32_t layer_mask, Vec3 origin, float radius) {
    PhysicsWorld* w = PhysicsWorld::current();
    if (!w) return false;
    float len = glm::length(direction);
    // Written as negated comparisons so that a NaN direction is refused along with a zero one.
    if (!(len > 1e-9f) || !(max_distance > 0) || std::isnan(max_distance)) return false;
    q.world = &w->impl();
    // Must come before reach(), which reads the broadphase bounds.
    q.world->sync_if_stale();
    q.dir = direction / len;
    // A mask of 0 selects the default layers, not none.
    q.mask = layer_mask ? layer_mask : layers::default_cast_mask();
    // Never farther than the world reaches: keeps the hit distance precise for huge limits.
    q.length = std::min(max_distance, reach(q.world->broadphase, origin) + radius);
    return q.length > 0;
}

// Lists the colliders the shape already overlaps at `origin`. The probe is a local object never
// added to the world, so only its address is compared, during the test.
std::vector<const btCollisionObject*> start_overlaps(Prepared& q, const btConvexShape& shape, Vec3 origin,
                                                     const SceneObject* ignore) {
    btCollisionObject probe;
    probe.setCollisionShape(const_cast<btConvexShape*>(&shape));
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(origin)));
    StartOverlaps cb;
    cb.filter = {q.mask, ignore, nullptr};
    cb.probe = &probe;
    q.world->world->contactTest(&probe, cb);
    // A member is not moved implicitly on return; without std::move the vector would be copied.
    return std::move(cb.found);
}

// `co` must have passed QueryFilter::accept, which guarantees that actor_of gives an actor.
CastHit make_hit(PhysicsWorld::Impl& w, const btCollisionObject* co, int child, btVector3 point, btVector3 normal,
                 float distance) {
    const Actor& a = *actor_of(co);
    CastHit h;
    h.object = a.object;
    // With a single collider the index may be a triangle number, so it is passed on only when
    // there are several colliders to choose from.
    h.collider = w.part_collider(a, a.colliders.size() > 1 ? child : -1);
    h.tag = a.object->tag;
    h.point = phys::to_vec(point);
    // A zero normal cannot be normalized, so it becomes straight up.
    h.normal = normal.length2() > 0 ? phys::to_vec(normal.normalized()) : Vec3(0, 1, 0);
    h.distance = distance;
    return h;
}

}  // namespace

std::optional<CastHit> physics::sphere_cast(Vec3 origin, float radius, Vec3 direction, float max_distance,
                                            uint32_t layer_mask, const SceneObject* ignore) {
    // Zero, negative and NaN radii all fall back to a ray.
    if (!(radius > 0)) return ray_cast(origin, direction, max_distance, layer_mask, ignore);
    Prepared q;
    if (!prepare(q, direction, max_distance, layer_mask, origin, radius)) return std::nullopt;
    btSphereShape sphere(radius);
    auto skip = start_overlaps(q, sphere, origin, ignore);
    SweepNearest cb;
    // The filter only points at `skip`, which must live until the sweep is done.
    cb.filter = {q.mask, ignore, &skip};
    btTransform from(btQuaternion::getIdentity(), bt(origin));
    btTransform to(btQuaternion::getIdentity(), bt(origin + q.dir * q.length));
    q.world->world->convexSweepTest(&sphere, from, to, cb);
    if (!cb.hit) return std::nullopt;
    // The sweep reports a fraction of its length, so 0.25 of a 20-unit sweep is a distance of 5,
    // travelled by the sphere's centre.
    return make_hit(*q.world, cb.hit, cb.child, cb.point, cb.normal, cb.m_closestHitFraction * q.length);
}

std::optional<CastHit> physics::ray_cast(Vec3 origin, Vec3 direction, float max_distance, uint32_t layer_mask,
                                         const SceneObject* ignore) {
    Prepared q;
    if (!prepare(q, direction, max_distance, layer_mask, origin, 0)) return std::nullopt;
    // A ray has no volume for an overlap test, so a tiny sphere stands in for it at the origin,
    // and the ray then ignores colliders it starts inside.
    btSphereShape point(1e-3f);
    auto skip = start_overlaps(q, point, origin, ignore);
    RayNearest cb;
    cb.filter = {q.mask, ignore, &skip};
    btVector3 from = bt(origin), to = bt(origin + q.dir * q.length);
    q.world->world->rayTest(from, to, cb);
    if (!cb.hasHit()) return std::nullopt;
    float f = cb.m_closestHitFraction;
    return make_hit(*q.world, cb.m_collisionObject, cb.child, from.lerp(to, f), cb.normal, f * q.length);
}
