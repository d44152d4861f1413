// Baking the navmesh with Recast from a scene's static colliders.
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <cmath>
#include <memory>

#include "platform/engine/log.h"
#include "platform/navigation/navigation_internal.h"
#include "platform/physics/physics.h"

namespace {

// Turns colliders into boxes, the boxes into triangles, and the triangles into a Detour navmesh of
// a single tile. gather_nav_geometry chooses the colliders and passes each through half_extents
// and add_box, which decides per triangle whether it can be walked on. bake_navmesh then runs
// Recast's stages in a fixed order, each reading what the one before produced, and gives the
// result to Detour. The two halves share only the NavGeometry, so it must be gathered with the
// slope limit meant for the bake. Any stage that fails ends the bake with a null mesh and a
// polygon count of 0.
constexpr double kMaxGridCells = 4096.0 * 4096.0;

// Half extents of the box that stands for a collider in the navmesh (spheres and
// capsules bake as their bounding boxes).
Vec3 half_extents(const Collider& c) {
    // Sizes are taken as absolute values, so a negative one cannot turn the box inside out.
    if (auto* b = dynamic_cast<const BoxCollider*>(&c)) return glm::abs(b->size) * 0.5f;
    if (auto* s = dynamic_cast<const SphereCollider*>(&c)) return Vec3(std::fabs(s->radius));
    if (auto* k = dynamic_cast<const CapsuleCollider*>(&c)) {
        float r = std::fabs(k->radius);
        // The height includes the caps, so half of it never counts for less than the radius:
        // radius 0.5 and height 0.6 give 0.5, not 0.3.
        return {r, std::max(r, std::fabs(k->height) * 0.5f), r};
    }
    return Vec3(0);
}

// Appends 8 vertices and 12 triangles. Faces that can't be walked on go in as well, with a null
// area, because they must still fill cells and block the way.
void add_box(NavGeometry& g, const Mat4& m, Vec3 half, bool walkable, float cos_slope) {
    int base = int(g.verts.size() / 3);
    Vec3 corner[8];
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of the index choose the side in x, y and z, so corner 5 is (+x, -y, +z).
        // The face table relies on this numbering.
        Vec3 local((i & 1) ? half.x : -half.x, (i & 2) ? half.y : -half.y, (i & 4) ? half.z : -half.z);
        corner[i] = Vec3(m * Vec4(local, 1));
        g.verts.insert(g.verts.end(), {corner[i].x, corner[i].y, corner[i].z});
    }
    Vec3 mid = Vec3(m * Vec4(0, 0, 0, 1));
    // Each face as a loop of corners; the winding is fixed below so that every normal points
    // out of the box, as Recast's slope test expects.
    static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (auto& f : faces) {
        Vec3 a = corner[f[0]], b = corner[f[1]], c = corner[f[2]], d = corner[f[3]];
        Vec3 n = glm::cross(b - a, c - a);
        // A normal pointing towards the box's middle means the loop runs the wrong way. Testing it
        // after the transform also covers mirrored objects, whose negative scale reverses the
        // winding.
        bool flip = glm::dot(n, (a + b + c + d) * 0.25f - mid) < 0;
        float len = glm::length(n);
        // The cosine of the face's tilt from level: with a 45 degree limit (0.707), a face tilted
        // 30 degrees (0.866) passes and one at 60 (0.5) does not. A face without area counts as 0,
        // which avoids dividing by zero.
        float up = len > 0 ? (flip ? -n.y : n.y) / len : 0;
        unsigned char area = walkable && up >= cos_slope ? RC_WALKABLE_AREA : RC_NULL_AREA;
        int q[4] = {f[0], f[1], f[2], f[3]};
        if (flip) std::swap(q[1], q[3]);
        for (int t : {0, 1}) {
            int tri[3] = {q[0], q[1 + t], q[2 + t]};
            for (int k : tri) g.tris.push_back(base + k);
            g.areas.push_back(area);
        }
    }
}

// Frees a Recast object on whichever return leaves the bake. Copying is deleted because two owners
// would free it twice.
template <class T, void (*Free)(T*)>
struct Owned {
    T* p;
    explicit Owned(T* x) : p(x) {}
    ~Owned() { Free(p); }
    Owned(const Owned&) = delete;
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
};

}  // namespace

NavGeometry gather_nav_geometry(float max_slope_degrees) {
    NavGeometry g;
    if (!Engine::exists()) return g;
    float cos_slope = std::cos(glm::radians(max_slope_degrees));
    for (Collider* c : Engine::instance().find_components<Collider>()) {
        if (!c->active_and_enabled() || c->nav_role == 0) continue;
        const SceneObject& o = c->object();
        if (o.get_component<PhysicsBody>() || o.get_component<CharacterController>()) continue;  // moves: not scenery
        // The collider's centre is applied inside the object's space, so it turns and scales with
        // the object.
        Mat4 m = o.world_matrix() * glm::translate(Mat4(1), c->center);
        add_box(g, m, half_extents(*c), c->nav_role == 1, cos_slope);
        if (c->nav_role == 1) ++g.walkable_colliders;
    }
    return g;
}

// The caller owns the returned mesh and must release it with dtFreeNavMesh.
dtNavMesh* bake_navmesh(const NavGeometry& g, const NavSettings& s, int& polygons) {
    polygons = 0;
    if (g.tris.empty() || s.cell_size <= 0 || s.cell_height <= 0) return nullptr;
    rcContext ctx(false);
    rcConfig cfg{};
    cfg.cs = s.cell_size;
    cfg.ch = s.cell_height;
    cfg.walkableSlopeAngle = s.agent_max_slope;
    // Recast wants these in whole cells, rounded to the cautious side: headroom and radius up,
    // climb down. With cells of 0.25, a radius of 0.6 becomes 3 cells and a climb of 0.4 becomes
    // 1.
    cfg.walkableHeight = int(std::ceil(s.agent_height / cfg.ch));
    cfg.walkableClimb = int(std::floor(s.agent_climb / cfg.ch));
    cfg.walkableRadius = int(std::ceil(s.agent_radius / cfg.cs));
    cfg.maxEdgeLen = int(12 / cfg.cs);
    cfg.maxSimplificationError = 1.3f;
    // Region areas are counted in cells, so their size in the world changes with cell_size: 64
    // cells of 0.2 cover 2.56 square units.
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.detailSampleDist = cfg.cs * 6;
    cfg.detailSampleMaxError = cfg.ch;
    int nverts = int(g.verts.size() / 3), ntris = int(g.areas.size());
    rcCalcBounds(g.verts.data(), nverts, cfg.bmin, cfg.bmax);
    // The product checked below is taken in double, since two large int sides could overflow.
    rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
    // Recast needs a grid of cells to rasterise into, and one of a size memory can hold.
    if (cfg.width < 1 || cfg.height < 1 || double(cfg.width) * cfg.height > kMaxGridCells) {
        log_error("Navigation: cells of {} units make a grid of {} x {} cells over this scene; use cells that fit it",
                  cfg.cs, cfg.width, cfg.height);
        return nullptr;
    }

    Owned<rcHeightfield, rcFreeHeightField> hf(rcAllocHeightfield());
    if (!rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) return nullptr;
    if (!rcRasterizeTriangles(&ctx, g.verts.data(), nverts, g.tris.data(), g.areas.data(), ntris, *hf,
                              cfg.walkableClimb))
        return nullptr;
    // These filters change span areas in place, so they must run before the compact heightfield
    // copies them. This one comes first: it makes low steps within the climb walkable, and the
    // next two can still rule them out for ledges or headroom.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);

    Owned<rcCompactHeightfield, rcFreeCompactHeightfield> chf(rcAllocCompactHeightfield());
    if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf)) return nullptr;
    // Shrinks the walkable area by the agent's radius, so that an agent's centre can follow the
    // mesh's edge without its body entering a wall. It must precede the regions, which are built
    // from what remains.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return nullptr;
    if (!rcBuildDistanceField(&ctx, *chf)) return nullptr;
    if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea)) return nullptr;

    Owned<rcContourSet, rcFreeContourSet> cset(rcAllocContourSet());
    if (!rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset)) return nullptr;
    Owned<rcPolyMesh, rcFreePolyMesh> pmesh(rcAllocPolyMesh());
    if (!rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *pmesh)) return nullptr;
    Owned<rcPolyMeshDetail, rcFreePolyMeshDetail> dmesh(rcAllocPolyMeshDetail());
    if (!rcBuildPolyMeshDetail(&ctx, *pmesh, *chf, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh))
        return nullptr;
    if (pmesh->npolys == 0) return nullptr;
    // Detour stores vertex indices in 16 bits.
    if (pmesh->nverts >= 0xffff) {
        log_error("Navigation: the navmesh has too many vertices ({}); use larger cells", pmesh->nverts);
        return nullptr;
    }
    // Detour's query filter passes over polygons that have no flag set, so walkable ones need a
    // bit.
    for (int i = 0; i < pmesh->npolys; ++i) pmesh->flags[i] = pmesh->areas[i] == RC_WALKABLE_AREA ? 1 : 0;

    dtNavMeshCreateParams p{};
    p.verts = pmesh->verts;
    p.vertCount = pmesh->nverts;
    p.polys = pmesh->polys;
    p.polyAreas = pmesh->areas;
    p.polyFlags = pmesh->flags;
    p.polyCount = pmesh->npolys;
    p.nvp = pmesh->nvp;
    p.detailMeshes = dmesh->meshes;
    p.detailVerts = dmesh->verts;
    p.detailVertsCount = dmesh->nverts;
    p.detailTris = dmesh->tris;
    p.detailTriCount = dmesh->ntris;
    // World units here, unlike the cell counts in cfg.
    p.walkableHeight = s.agent_height;
    p.walkableRadius = s.agent_radius;
    p.walkableClimb = s.agent_climb;
    rcVcopy(p.bmin, pmesh->bmin);
    rcVcopy(p.bmax, pmesh->bmax);
    p.cs = cfg.cs;
    p.ch = cfg.ch;
    p.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&p, &data, &size)) return nullptr;
    dtNavMesh* mesh = dtAllocNavMesh();
    // With DT_TILE_FREE_DATA the mesh takes over the buffer once init succeeds; until then it has
    // to be freed here.
    if (!mesh || dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA))) {
        dtFree(data);
        dtFreeNavMesh(mesh);
        return nullptr;
    }
    polygons = pmesh->npolys;
    return mesh;
}
