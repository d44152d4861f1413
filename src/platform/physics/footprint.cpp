// Level outlines of tanks and the least move that takes one out of another (separating
// axes for two rectangles; the nearest point for a circle).
#include <cmath>

#include "platform/physics/physics.h"

namespace physics {

namespace {
Vec2 level(Vec3 v) { return {v.x, v.z}; }
Vec2 across(Vec2 v) { return {-v.y, v.x}; }

// A circle against a rectangle: out along the line from the rectangle's nearest point, or,
// for a centre inside it, out through the nearest side.
Vec2 circle_out_of_box(Vec2 c, float r, const Footprint& box) {
    Vec2 d = c - box.centre;
    Vec2 local(glm::dot(d, box.axis), glm::dot(d, across(box.axis)));
    Vec2 near = glm::clamp(local, -box.half, box.half);
    Vec2 gap = local - near;
    float len = glm::length(gap);
    if (len > 1e-6f) {
        if (len >= r) return Vec2(0);
        Vec2 out = gap / len * (r - len);
        return box.axis * out.x + across(box.axis) * out.y;
    }
    Vec2 room = box.half - glm::abs(local);  // inside: leave by the nearer side
    if (room.x < room.y) return box.axis * ((local.x < 0 ? -1.0f : 1.0f) * (room.x + r));
    return across(box.axis) * ((local.y < 0 ? -1.0f : 1.0f) * (room.y + r));
}
}  // namespace

std::optional<Footprint> footprint(const SceneObject& o) { return footprint(o, o.position(), o.rotation()); }

Footprint footprint(const BoxCollider& b, Vec3 position, Quat r) {
    Footprint f;
    Vec3 s = b.object().scale();
    f.centre = level(position + r * (b.center * s));
    Vec2 ax = level(r * Vec3(1, 0, 0));
    float len = glm::length(ax);
    f.axis = len > 1e-6f ? ax / len : Vec2(1, 0);
    f.half = Vec2(std::fabs(b.size.x * s.x), std::fabs(b.size.z * s.z)) * 0.5f;
    return f;
}

std::optional<Footprint> footprint(const SceneObject& o, Vec3 position, Quat r) {
    if (auto* b = o.get_component<BoxCollider>()) return footprint(*b, position, r);
    Footprint f;
    if (auto* cc = o.get_component<CharacterController>()) {
        Vec3 s = o.scale();
        f.centre = level(position + r * (cc->center * s));
        f.half = Vec2(std::fabs(cc->radius) * std::max(std::fabs(s.x), std::fabs(s.z)), 0);
        f.circle = true;
        return f;
    }
    return std::nullopt;
}

Vec2 push_out(const Footprint& a, const Footprint& b) {
    // Most pairs are farther apart than their outlines' circumscribed circles.
    Vec2 gap = a.centre - b.centre;
    float reach = (a.circle ? a.half.x : glm::length(a.half)) + (b.circle ? b.half.x : glm::length(b.half));
    if (glm::dot(gap, gap) >= reach * reach) return Vec2(0);
    if (a.circle && b.circle) {
        Vec2 d = a.centre - b.centre;
        float len = glm::length(d), r = a.half.x + b.half.x;
        if (len >= r) return Vec2(0);
        return (len > 1e-6f ? d / len : Vec2(1, 0)) * (r - len);
    }
    if (a.circle) return circle_out_of_box(a.centre, a.half.x, b);
    if (b.circle) return -circle_out_of_box(b.centre, b.half.x, a);
    // Two rectangles: the axis of least overlap among their four sides' normals. Each box
    // reaches its own half size along its own sides and, along the other's, what |cos| and
    // |sin| of the angle between them give; found once, since this runs for every close pair
    // in a pack.
    Vec2 d = a.centre - b.centre;
    Vec2 a_across = across(a.axis), b_across = across(b.axis);
    float c = std::fabs(glm::dot(a.axis, b.axis)), s = std::fabs(glm::dot(a_across, b.axis));
    struct Side {
        Vec2 n;
        float reach;  // of both boxes along n
    };
    const Side sides[4] = {{a.axis, a.half.x + b.half.x * c + b.half.y * s},
                           {a_across, a.half.y + b.half.x * s + b.half.y * c},
                           {b.axis, b.half.x + a.half.x * c + a.half.y * s},
                           {b_across, b.half.y + a.half.x * s + a.half.y * c}};
    Vec2 best(0);
    float least = INFINITY;
    for (const Side& side : sides) {
        float along = glm::dot(d, side.n);
        float overlap = side.reach - std::fabs(along);
        if (overlap <= 0) return Vec2(0);
        if (overlap < least) {
            least = overlap;
            best = side.n * (along < 0 ? -overlap : overlap);
        }
    }
    return best;
}

}  // namespace physics
