// The triangles a navmesh is baked from (a scene's static colliders as boxes), and the
// recipe it is baked by.
#include <cmath>

#include "platform/engine/log.h"
#include "platform/navigation/nav_backend.h"
#include "platform/physics/physics.h"

namespace {

constexpr double kMaxGridCells = 4096.0 * 4096.0;

// Half extents of the box that stands for a collider in the navmesh (spheres and
// capsules bake as their bounding boxes).
Vec3 half_extents(const Collider& c) {
    if (auto* b = dynamic_cast<const BoxCollider*>(&c)) return glm::abs(b->size) * 0.5f;
    if (auto* s = dynamic_cast<const SphereCollider*>(&c)) return Vec3(std::fabs(s->radius));
    if (auto* k = dynamic_cast<const CapsuleCollider*>(&c)) {
        float r = std::fabs(k->radius);
        return {r, std::max(r, std::fabs(k->height) * 0.5f), r};
    }
    return Vec3(0);
}

void add_box(NavGeometry& g, const Mat4& m, Vec3 half, bool walkable, float cos_slope) {
    int base = int(g.verts.size() / 3);
    Vec3 corner[8];
    for (int i = 0; i < 8; ++i) {
        Vec3 local((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z);
        corner[i] = Vec3(m * Vec4(local, 1));
        g.verts.insert(g.verts.end(), {corner[i].x, corner[i].y, corner[i].z});
    }
    Vec3 mid = Vec3(m * Vec4(0, 0, 0, 1));
    // Each face as a loop of corners; the winding is fixed below so that every normal points
    // out of the box, as the slope test of the bake expects.
    static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (auto& f : faces) {
        Vec3 a = corner[f[0]], b = corner[f[1]], c = corner[f[2]], d = corner[f[3]];
        Vec3 n = glm::cross(b - a, c - a);
        bool flip = glm::dot(n, (a + b + c + d) * 0.25f - mid) < 0;
        float len = glm::length(n);
        float up = len > 0 ? (flip ? -n.y : n.y) / len : 0;
        unsigned char area = walkable && up >= cos_slope ? NavGeometry::kWalkable : 0;
        int q[4] = {f[0], f[1], f[2], f[3]};
        if (flip) std::swap(q[1], q[3]);
        for (int t : {0, 1}) {
            int tri[3] = {q[0], q[1 + t], q[2 + t]};
            for (int k : tri) g.tris.push_back(base + k);
            g.areas.push_back(area);
        }
    }
}

}  // namespace

NavGeometry gather_nav_geometry(float max_slope_degrees) {
    NavGeometry g;
    if (!Engine::exists()) return g;
    float cos_slope = std::cos(glm::radians(max_slope_degrees));
    for (Collider* c : Engine::instance().find_components<Collider>()) {
        if (!c->active_and_enabled() || c->nav_role == 0) continue;
        const SceneObject& o = c->object();
        if (o.get_component<PhysicsBody>() || o.get_component<CharacterController>()) continue;  // moves: not scenery
        Mat4 m = o.world_matrix() * glm::translate(Mat4(1), c->center);
        add_box(g, m, half_extents(*c), c->nav_role == 1, cos_slope);
        if (c->nav_role == 1) ++g.walkable_colliders;
    }
    return g;
}

bool nav_bake_recipe(const NavGeometry& g, const NavSettings& s, NavBakeRecipe& r) {
    if (g.tris.empty() || s.cell_size <= 0 || s.cell_height <= 0) return false;
    r.cell_size = s.cell_size;
    r.cell_height = s.cell_height;
    r.max_slope = s.agent_max_slope;
    r.walkable_height = int(std::ceil(s.agent_height / r.cell_height));
    r.walkable_climb = int(std::floor(s.agent_climb / r.cell_height));
    r.walkable_radius = int(std::ceil(s.agent_radius / r.cell_size));
    r.max_edge_len = int(12 / r.cell_size);
    r.max_simplification_error = 1.3f;
    r.min_region_area = 8 * 8;
    r.merge_region_area = 20 * 20;
    r.max_verts_per_poly = 6;
    r.detail_sample_dist = r.cell_size * 6;
    r.detail_sample_max_error = r.cell_height;
    // The bounds and grid as Recast reckons them (rcCalcBounds, rcCalcGridSize).
    r.bmin = r.bmax = Vec3(g.verts[0], g.verts[1], g.verts[2]);
    for (size_t i = 3; i + 2 < g.verts.size(); i += 3) {
        Vec3 v(g.verts[i], g.verts[i + 1], g.verts[i + 2]);
        r.bmin = glm::min(r.bmin, v);
        r.bmax = glm::max(r.bmax, v);
    }
    r.width = int((r.bmax.x - r.bmin.x) / r.cell_size + 0.5f);
    r.height = int((r.bmax.z - r.bmin.z) / r.cell_size + 0.5f);
    // Recast needs a grid of cells to rasterise into, and one of a size memory can hold.
    if (r.width < 1 || r.height < 1 || double(r.width) * r.height > kMaxGridCells) {
        log_error("Navigation: cells of {} units make a grid of {} x {} cells over this scene; use cells that fit it",
                  r.cell_size, r.width, r.height);
        return false;
    }
    return true;
}
