// The navigation backend on Recast/Detour linked into the program: Recast bakes, a
// dtNavMeshQuery answers nearest points, and a dtCrowd moves the agents.
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/log.h"
#include "platform/navigation/nav_backend.h"

namespace {

// Turns collider geometry into a Detour navmesh and moves a crowd of agents over it. A bake first
// frees what stood before, then builds the mesh and allocates the query and the crowd; make_crowd
// must size that crowd before an agent is added. From then on plan or move_goal gives an agent its
// end point, step advances the crowd, and the readers take their answers straight from Detour's
// own agent record. push, arrive and set_velocity write into that same record between steps. Mesh,
// query and crowd live in State and are freed together by drop.
Vec3 to_vec(const float* v) { return {v[0], v[1], v[2]}; }

// Candidate velocities each agent weighs every frame, by avoidance quality: rings of
// directions around the desired velocity, refined `depth` times (depth x (divs x rings + 1)).
struct Sampling {
    unsigned char divs, rings, depth;
};
// From the formula above: quality 0 weighs 1 x (5 x 2 + 1) = 11 velocities per agent, quality 1
// weighs 22, quality 2 weighs 45 and quality 3 weighs 3 x (7 x 3 + 1) = 66.
constexpr Sampling kSampling[4] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};

// Frees a Recast object with its matching rcFree function on whichever return leaves the bake.
// Copying is deleted because two owners would free the same pointer twice.
template <class T, void (*Free)(T*)>
struct Owned {
    T* p;
    explicit Owned(T* x) : p(x) {}
    ~Owned() { Free(p); }
    Owned(const Owned&) = delete;
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
};

// Builds navmesh data for Detour from the geometry; null when nothing walkable came out.
dtNavMesh* bake_navmesh(const NavGeometry& g, const NavSettings& s, int& polygons) {
    // Stays 0 on every failing return; the real count is written only once the mesh has been
    // initialised.
    polygons = 0;
    NavBakeRecipe r;
    if (!nav_bake_recipe(g, s, r)) return nullptr;
    rcContext ctx(false);
    rcConfig cfg{};
    cfg.cs = r.cell_size;
    cfg.ch = r.cell_height;
    cfg.walkableSlopeAngle = r.max_slope;
    cfg.walkableHeight = r.walkable_height;
    cfg.walkableClimb = r.walkable_climb;
    cfg.walkableRadius = r.walkable_radius;
    cfg.maxEdgeLen = r.max_edge_len;
    cfg.maxSimplificationError = r.max_simplification_error;
    cfg.minRegionArea = r.min_region_area;
    cfg.mergeRegionArea = r.merge_region_area;
    cfg.maxVertsPerPoly = r.max_verts_per_poly;
    cfg.detailSampleDist = r.detail_sample_dist;
    cfg.detailSampleMaxError = r.detail_sample_max_error;
    rcVcopy(cfg.bmin, &r.bmin.x);
    rcVcopy(cfg.bmax, &r.bmax.x);
    cfg.width = r.width;
    cfg.height = r.height;
    int nverts = int(g.verts.size() / 3), ntris = int(g.areas.size());

    Owned<rcHeightfield, rcFreeHeightField> hf(rcAllocHeightfield());
    if (!rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch)) return nullptr;
    if (!rcRasterizeTriangles(&ctx, g.verts.data(), nverts, g.tris.data(), g.areas.data(), ntris, *hf,
                              cfg.walkableClimb))
        return nullptr;
    // These filters change which spans count as walkable, so they must run before the compact
    // heightfield is built from them. The low-hanging filter goes first: run after the ledge
    // filter, it could make walkable again a span which that one had ruled out.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);

    Owned<rcCompactHeightfield, rcFreeCompactHeightfield> chf(rcAllocCompactHeightfield());
    if (!rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf)) return nullptr;
    // Walkable ground shrinks by the agent's radius here, so that paths can then be planned for a
    // point, the agent's centre, without its body cutting into walls.
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) return nullptr;
    // rcBuildRegions grows its regions from this distance field, so it has to come first, and
    // after the erosion that changes the area's borders.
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
    // Detour keeps vertex indices in 16 bits and refuses 0xffff vertices or more. Testing here
    // gives the log a reason, where dtCreateNavMeshData would just fail: 65534 passes, 65535 does
    // not.
    if (pmesh->nverts >= 0xffff) {
        log_error("Navigation: the navmesh has too many vertices ({}); use larger cells", pmesh->nverts);
        return nullptr;
    }
    // The default dtQueryFilter passes a polygon only if it has some flag set, so a flag of 0
    // shuts it out of queries and paths.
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
    // World units here, straight from the settings, whereas cfg holds the same three measures in
    // whole cells.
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
    // With DT_TILE_FREE_DATA a successful init makes the mesh the owner of `data`. After a failure
    // it is still ours, hence the dtFree below.
    if (!mesh || dtStatusFailed(mesh->init(data, size, DT_TILE_FREE_DATA))) {
        dtFree(data);
        dtFreeNavMesh(mesh);
        return nullptr;
    }
    polygons = pmesh->npolys;
    return mesh;
}

}  // namespace

// The three pointers are either all null or all set: bake fills them together and drop clears them
// together. The agent accessors dereference without a check, so an id must be one that add_agent
// gave out for the present crowd.
struct NavBackend::State {
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtCrowd* crowd = nullptr;

    dtCrowdAgent& agent(int id) { return *crowd->getEditableAgent(id); }
    const dtCrowdAgent& agent(int id) const { return *crowd->getAgent(id); }
};

NavBackend::NavBackend() : s_(std::make_unique<State>()) {}
NavBackend::~NavBackend() { drop(); }

// The crowd and the query both point into the mesh, so they go before it. Detour's free functions
// accept null, which lets this run before the first bake and again from the destructor.
void NavBackend::drop() {
    dtFreeCrowd(s_->crowd);
    dtFreeNavMeshQuery(s_->query);
    dtFreeNavMesh(s_->mesh);
    s_->crowd = nullptr;
    s_->query = nullptr;
    s_->mesh = nullptr;
}

// The old navmesh goes first, so after a failed bake there is none at all, not the previous one.
// The crowd is only allocated here and cannot take agents until make_crowd has run.
bool NavBackend::bake(const NavGeometry& g, const NavSettings& s, int& polygons) {
    drop();
    dtNavMesh* mesh = bake_navmesh(g, s, polygons);
    if (!mesh) return false;
    s_->mesh = mesh;
    s_->query = dtAllocNavMeshQuery();
    s_->query->init(mesh, 4096);
    s_->crowd = dtAllocCrowd();
    return true;
}

bool NavBackend::has_navmesh() const { return s_->mesh != nullptr; }

bool NavBackend::nearest(Vec3 p, Vec3 ext, NavPoint& out) const {
    out = {};
    if (!s_->query) return false;
    dtQueryFilter filter;
    dtPolyRef ref = 0;
    float near[3];
    // findNearestPoly also reports success when the box holds no polygon, leaving `ref` at 0, so
    // both must be tested. `ext` is half the box's size on each axis.
    bool found = dtStatusSucceed(s_->query->findNearestPoly(&p.x, &ext.x, &filter, &ref, near)) && ref;
    if (found) out = {to_vec(near), ref};
    return found;
}

// The crowd's avoidance sampling by quality; Detour's own weights otherwise. init() resets it.
void NavBackend::make_crowd(int capacity, float max_radius, int quality) {
    dtCrowd& c = *s_->crowd;
    // init throws out every agent already in the crowd, so ids given out earlier no longer hold
    // and their agents must be added again.
    c.init(capacity, max_radius, s_->mesh);
    dtObstacleAvoidanceParams p = *c.getObstacleAvoidanceParams(0);
    const Sampling& q = kSampling[std::clamp(quality, 0, 3)];
    p.adaptiveDivs = q.divs;
    p.adaptiveRings = q.rings;
    p.adaptiveDepth = q.depth;
    c.setObstacleAvoidanceParams(0, &p);
}

namespace {
dtCrowdAgentParams detour_params(const NavBackend::AgentParams& a) {
    dtCrowdAgentParams p{};
    p.radius = a.radius;
    p.height = a.height;
    p.maxAcceleration = a.acceleration;
    p.maxSpeed = a.max_speed;
    p.collisionQueryRange = a.look_range;
    p.pathOptimizationRange = a.path_range;
    // updateAgentParameters replaces the whole parameter block, so set_params comes through here
    // as well; otherwise a change of speed would lose these flags.
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                    DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    p.obstacleAvoidanceType = 0;  // set by quality on the crowd (make_crowd)
    p.separationWeight = 2;
    return p;
}
}  // namespace

// The id is the agent's slot in the crowd, or -1 when all `capacity` slots are taken.
int NavBackend::add_agent(Vec3 on, const AgentParams& a) {
    dtCrowdAgentParams p = detour_params(a);
    return s_->crowd->addAgent(&on.x, &p);
}

void NavBackend::remove_agent(int id) { s_->crowd->removeAgent(id); }

void NavBackend::set_params(int id, const AgentParams& a) {
    dtCrowdAgentParams p = detour_params(a);
    s_->crowd->updateAgentParameters(id, &p);
}

// Only files the request: the search runs during later steps, and until it ends path() answers
// planning. The polygon must come from nearest() on the present navmesh.
bool NavBackend::plan(int id, const NavPoint& to) {
    return s_->crowd->requestMoveTarget(id, dtPolyRef(to.polygon), &to.at.x);
}

// Shifts the end of a finished path along the surface without a new search, which suits small
// moves of the goal. False means the path was not moved, as when it is still being planned.
bool NavBackend::move_goal(int id, const NavPoint& to) {
    dtCrowdAgent& ag = s_->agent(id);
    if (ag.targetState != DT_CROWDAGENT_TARGET_VALID ||
        !ag.corridor.moveTargetPosition(&to.at.x, s_->query, s_->crowd->getFilter(0)))
        return false;
    // A wall can stop the end short of `to`, so the agent's target is read back from the corridor
    // to keep the two in agreement.
    dtVcopy(ag.targetPos, ag.corridor.getTarget());
    ag.targetRef = ag.corridor.getLastPoly();
    return true;
}

void NavBackend::arrive(int id) {
    s_->crowd->resetMoveTarget(id);
    dtCrowdAgent& ag = s_->agent(id);
    // resetMoveTarget forgets the target but not the current velocity, and the agent would glide
    // on while braking.
    for (float* v : {ag.vel, ag.nvel, ag.dvel}) v[0] = v[1] = v[2] = 0;
}

void NavBackend::step(float dt) { s_->crowd->update(dt, nullptr); }

Vec3 NavBackend::position(int id) const { return to_vec(s_->agent(id).npos); }
Vec3 NavBackend::velocity(int id) const { return to_vec(s_->agent(id).vel); }

// Sets just the actual velocity; the next step accelerates from it, within the agent's limit,
// towards the velocity it then chooses.
void NavBackend::set_velocity(int id, Vec3 v) {
    dtCrowdAgent& ag = s_->agent(id);
    ag.vel[0] = v.x, ag.vel[1] = v.y, ag.vel[2] = v.z;
}

NavBackend::Path NavBackend::path(int id) const {
    switch (s_->agent(id).targetState) {
    case DT_CROWDAGENT_TARGET_VALID: return Path::following;
    case DT_CROWDAGENT_TARGET_REQUESTING:
    case DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE:
    case DT_CROWDAGENT_TARGET_WAITING_FOR_PATH: return Path::planning;
    case DT_CROWDAGENT_TARGET_FAILED: return Path::failed;
    default: return Path::none;
    }
}

// The crowd knows only the next few corners, so the stretch beyond the last one is taken as a
// straight line. With the agent at 0, corners at 3 and 7 and the target at 12 on one line, that is
// 3 + 4 + 5 = 12. If the last corner carries the END flag it is the target itself and nothing is
// added.
float NavBackend::remaining(int id) const {
    const dtCrowdAgent& ag = s_->agent(id);
    if (ag.targetState != DT_CROWDAGENT_TARGET_VALID) return dtVdist(ag.npos, ag.targetPos);
    float d = 0;
    const float* prev = ag.npos;
    for (int i = 0; i < ag.ncorners; ++i) {
        d += dtVdist(prev, &ag.cornerVerts[i * 3]);
        prev = &ag.cornerVerts[i * 3];
    }
    if (ag.ncorners == 0 || !(ag.cornerFlags[ag.ncorners - 1] & DT_STRAIGHTPATH_END)) d += dtVdist(prev, ag.targetPos);
    return d;
}

// Moves the agent along the navmesh, whose edges may stop it short of `to`, so callers must use
// the returned position.
Vec3 NavBackend::push(int id, Vec3 to, bool halt, Vec3 into) {
    dtCrowdAgent& ag = s_->agent(id);
    ag.corridor.movePosition(&to.x, s_->query, s_->crowd->getFilter(0));
    dtVcopy(ag.npos, ag.corridor.getPos());
    if (halt) {
        for (float* v : {ag.vel, ag.nvel, ag.dvel}) v[0] = v[1] = v[2] = 0;
    } else if (into != Vec3(0)) {
        for (float* v : {ag.vel, ag.nvel}) {
            // Takes away only the speed that runs against `into`, which must have unit length and
            // points away from what was met. With `into` (0, 0, 1), a velocity of (3, 0, -2) gives
            // in = -2 and becomes (3, 0, 0), while (3, 0, 2) gives 0 and is kept.
            float in = std::min(0.0f, v[0] * into.x + v[2] * into.z);
            v[0] -= into.x * in, v[2] -= into.z * in;
        }
    }
    return to_vec(ag.npos);
}
