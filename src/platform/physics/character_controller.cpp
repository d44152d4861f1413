// The character controller: a kinematic capsule moved by collide-and-slide on Bullet's
// convex sweeps. A move steps up by the step offset, slides sideways, then steps back down;
// a step that ends on ground steeper than the slope limit is taken back, unless it is the
// edge of a step no higher than the step offset. No gravity: only the move's own vertical
// part moves it up or down.
#include <algorithm>
#include <cmath>

#include "platform/physics/physics_internal.h"

using phys::Actor;
using phys::bt;

namespace {

constexpr int kSlideIterations = 4;

// Whether the capsule may meet `co` at all.
bool blocks(const Actor& self, const btCollisionObject* co) {
    const Actor* a = actor_of(co);
    if (!a || a == &self || a->trigger) return false;
    if (phys::in_tree(a->object, self.object)) return false;  // own colliders and children
    return physics::layers_collide(a->layer, self.layer);
}

struct MoveSweep : btCollisionWorld::ConvexResultCallback {
    const Actor* self = nullptr;
    btVector3 dir;
    const btCollisionObject* hit = nullptr;
    btVector3 normal{0, 1, 0}, point{0, 0, 0};
    bool needsCollision(btBroadphaseProxy* p) const override {
        return blocks(*self, static_cast<const btCollisionObject*>(p->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override {
        btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // Surfaces we touch and move along or away from do not hold us back.
        if (n.dot(dir) > -1e-3f) return m_closestHitFraction;
        if (r.m_hitFraction < m_closestHitFraction) {
            m_closestHitFraction = r.m_hitFraction;
            hit = r.m_hitCollisionObject;
            normal = n;
            point = r.m_hitPointLocal;
        }
        return m_closestHitFraction;
    }
};

struct Penetrations : btCollisionWorld::ContactResultCallback {
    const Actor* self = nullptr;
    btVector3 push{0, 0, 0};
    float deepest = 0;
    bool needsCollision(btBroadphaseProxy* p) const override {
        auto* co = static_cast<const btCollisionObject*>(p->m_clientObject);
        const Actor* a = actor_of(co);
        return blocks(*self, co) && !a->dynamic;  // shells and crates do not shove a tank
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        float d = cp.getDistance();
        if (d >= -1e-4f || -d <= deepest) return 0;
        bool mine = w0->getCollisionObject() == self->co.get();
        btVector3 n = mine ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        const Actor* other = actor_of((mine ? w1 : w0)->getCollisionObject());
        if (other && other->kind != phys::ActorKind::Fixed) {
            // Another tank that came into us pushes us aside, never up onto itself.
            n.setY(0);
            if (n.length2() < 1e-6f) return 0;
            n.normalize();
        }
        deepest = -d;
        push = n * -d;
        return 0;
    }
};

struct RayProbe : btCollisionWorld::ClosestRayResultCallback {
    const Actor* self;
    RayProbe(const Actor* s, const btVector3& a, const btVector3& b) : ClosestRayResultCallback(a, b), self(s) {}
    bool needsCollision(btBroadphaseProxy* p) const override {
        return blocks(*self, static_cast<const btCollisionObject*>(p->m_clientObject));
    }
};

struct Hit {
    bool hit = false;
    float dist = 0;
    Vec3 normal{0, 1, 0};
    Vec3 point{0, 0, 0};
};

class Mover {
public:
    Mover(PhysicsWorld::Impl& w, Actor& a, const CharacterController& cc)
        : w_(w), a_(a), shape_(static_cast<const btConvexShape*>(a.co->getCollisionShape())) {
        skin_ = std::max(cc.skin_width, 1e-3f);
        cos_limit_ = std::cos(glm::radians(std::clamp(cc.slope_limit, 0.0f, 90.0f)));
        step_ = std::max(0.0f, cc.step_offset);
    }

    Hit sweep(Vec3 from, Vec3 to) const {
        Vec3 d = to - from;
        float len = glm::length(d);
        if (len < 1e-7f) return {};
        MoveSweep cb;
        cb.self = &a_;
        cb.dir = bt(d / len);
        w_.world->convexSweepTest(shape_, btTransform(btQuaternion::getIdentity(), bt(from)),
                                  btTransform(btQuaternion::getIdentity(), bt(to)), cb);
        if (!cb.hit) return {};
        return {true, cb.m_closestHitFraction * len, phys::to_vec(cb.normal.normalized()), phys::to_vec(cb.point)};
    }

    bool walkable(Vec3 n) const { return n.y >= cos_limit_ - 1e-4f; }

    // Pushes the capsule out of static colliders it overlaps (something moved into it).
    Vec3 depenetrate(Vec3 p) const {
        for (int i = 0; i < 4; ++i) {
            a_.co->setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(p)));
            Penetrations cb;
            cb.self = &a_;
            w_.world->contactTest(a_.co.get(), cb);
            if (cb.deepest <= 0) break;
            p += phys::to_vec(cb.push) + glm::normalize(phys::to_vec(cb.push)) * (skin_ * 0.5f);
        }
        return p;
    }

    // Vertical move by `dy`; returns the hit if something stopped it.
    Vec3 vertical(Vec3 p, float dy, Hit* stop = nullptr) const {
        if (std::fabs(dy) < 1e-7f) return p;
        Hit h = sweep(p, p + Vec3(0, dy, 0));
        float go = h.hit ? std::max(0.0f, h.dist - skin_) : std::fabs(dy);
        if (stop) *stop = h;
        return p + Vec3(0, dy > 0 ? go : -go, 0);
    }

    // Collide and slide along the planes met, never turning back against `motion`.
    Vec3 slide(Vec3 p, Vec3 motion) const {
        Vec3 remaining = motion;
        Vec3 prev_n(0, 0, 0);
        bool has_prev = false;
        for (int i = 0; i < kSlideIterations; ++i) {
            float len = glm::length(remaining);
            if (len < 1e-6f) break;
            Vec3 dir = remaining / len;
            Hit h = sweep(p, p + remaining);
            if (!h.hit) {
                p += remaining;
                break;
            }
            float go = std::max(0.0f, h.dist - skin_);
            p += dir * go;
            Vec3 left = dir * (len - go);
            Vec3 n = h.normal;
            if (!walkable(n)) {
                // Walls and steep slopes: slide sideways only, never up them.
                n.y = 0;
                float nl = glm::length(n);
                if (nl < 1e-6f) break;
                n /= nl;
            }
            Vec3 next = left - n * glm::dot(left, n);
            if (has_prev && glm::dot(next, prev_n) < 0) {
                // Pushed back into the last plane: follow the crease between the two, or
                // stop in a corner instead of jittering between its walls.
                Vec3 crease = glm::cross(prev_n, n);
                float cl = glm::length(crease);
                if (cl < 1e-6f) break;
                crease /= cl;
                next = crease * glm::dot(left, crease);
            }
            if (glm::dot(next, motion) <= 1e-7f) break;
            prev_n = n;
            has_prev = true;
            remaining = next;
        }
        return p;
    }

    // Whether a landing on a steep contact is the edge of a step whose top is walkable and
    // no higher than the step offset above `floor`.
    bool step_edge(const Hit& land, Vec3 centre, float floor) const {
        Vec3 out = land.point - centre;
        out.y = 0;
        float ol = glm::length(out);
        if (ol < 1e-5f) return false;
        out /= ol;
        Vec3 probe = land.point + out * 0.02f;
        btVector3 from = bt(probe + Vec3(0, std::max(0.05f, step_), 0)), to = bt(probe - Vec3(0, 0.05f, 0));
        RayProbe cb(&a_, from, to);
        w_.world->rayTest(from, to, cb);
        return cb.hasHit() && cb.m_closestHitFraction > 0 && cb.m_hitPointWorld.y() <= floor + step_ + 1e-3f &&
               walkable(phys::to_vec(cb.m_hitNormalWorld.normalized()));
    }

    float skin() const { return skin_; }
    float half_height() const {
        auto* cap = static_cast<const btCapsuleShape*>(shape_);
        return cap->getHalfHeight() + cap->getRadius();
    }
    float step() const { return step_; }

private:
    PhysicsWorld::Impl& w_;
    Actor& a_;
    const btConvexShape* shape_;
    float skin_ = 0.02f;
    float cos_limit_ = 0.7f;
    float step_ = 0.3f;
};

}  // namespace

Vec3 PhysicsWorld::Impl::move_character(CharacterController& cc, Vec3 delta) {
    Actor& a = *cc.body_->actor;
    SceneObject& o = *a.object;
    if (dirty) sync_all();  // colliders made this frame, their sizes set after registration
    sync_actor(a);          // the object may have been moved by hand, or the settings changed
    Mover m(*this, a, cc);
    const Vec3 offset = a.rot * (cc.center * a.scale);
    const Vec3 start = a.pos + offset;
    Vec3 p = m.depenetrate(start);
    const float half = m.half_height();
    const float floor = p.y - half;  // the capsule's lowest point before the move

    Vec3 side(delta.x, 0, delta.z);
    bool sideways = glm::length(side) > 1e-7f;
    float up_wanted = std::max(delta.y, 0.0f);
    float step = sideways ? m.step() : 0.0f;

    // Up: the move's own rise first, then the step offset, both stopped by a ceiling.
    Vec3 up = m.vertical(p, up_wanted + step);
    float risen = up.y - p.y;
    float stepped = std::max(0.0f, risen - up_wanted);
    Vec3 q = m.slide(up, side);

    // Down: the step taken back, plus the move's own fall.
    float drop = stepped + std::max(-delta.y, 0.0f);
    Hit land;
    q = m.vertical(q, -drop, &land);
    bool steep_landing = land.hit && !m.walkable(land.normal);
    if (stepped > 0 && steep_landing && q.y > start.y + 1e-4f && !m.step_edge(land, q, floor)) {
        // Stepping only carried us up a slope too steep to climb: move again without it.
        q = m.vertical(p, up_wanted);
        q = m.slide(q, side);
        land = {};
        q = m.vertical(q, -std::max(-delta.y, 0.0f), &land);
    }

    Hit ground = land;
    if (!ground.hit) ground = m.sweep(q, q - Vec3(0, m.skin() * 2 + 0.01f, 0));
    cc.grounded_ = ground.hit && (m.walkable(ground.normal) || m.step_edge(ground, q, q.y - half));

    Vec3 moved = q - start;
    o.set_position(a.pos + moved);
    a.pos = o.position();
    place(a);
    return moved;
}
