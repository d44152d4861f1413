// The navigation backend of the browser build, on npm's recast-detour: Recast and Detour
// compiled to a wasm module of their own, reached through its JS API. recast_pre.js loads
// that module before main() and keeps it as Module.recastDetour; nav_library.js calls it,
// given numbers and typed-array views of our memory, never text made from game data.
//
// What the package offers and what it lacks, and how each need of the game is met:
// - Baking: NavMesh.build takes positions, indices and a config (a few of its numbers in
//   other units, converted below), but no per-triangle areas: it marks triangles walkable
//   by slope alone, facing up or down. So the top of an obstacle is walkable here, an
//   island out of reach from the ground (higher than a climb) that erosion removes unless
//   the top is wider than about two agents plus a region; the sides still stand in the way.
//   The polygon count is read from the navmesh's own saved form (its tile headers).
// - Nearest point: NavMesh.getClosestPoint with the query extents set first. It answers
//   (0, 0, 0) when it finds nothing; such an answer is taken as nothing found unless the
//   origin lies within the query box and a query beside it finds the navmesh too.
// - Crowd: Crowd with addAgent, removeAgent, setAgentParameters, agentGoto, agentTeleport,
//   update, and reads of position, velocity and path corners. There is no way to read the
//   path state, to move only the end of a path, to move an agent along its path by hand,
//   to set its velocity or to choose the avoidance sampling. So:
//   * the path state is kept here: planning from agentGoto until the next update, then
//     following, until the agent arrives or is stopped; a failed plan is not seen;
//   * a creeping target keeps the path to where it was last planned, and the system's
//     replan budget plans again once the target has crept a unit from it, so a chasing
//     agent heads for a point up to about a unit behind its target; the distance left
//     counts the step from that point to the target as it is now;
//   * an agent pushed out of another by hand is moved along the navmesh (moveAlong),
//     teleported there and sent after its target again: it loses all its speed, where the
//     native backend keeps the part along what it met, and its path is planned again;
//   * stopping an agent on arrival teleports it where it stands (no target, no speed);
//   * a crowd made anew for more agents starts every agent from rest;
//   * avoidance samples as Detour does by default (every avoidance type of the package's
//     crowd is set alike), a little more than "high", whatever the scene's quality.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/log.h"
#include "platform/navigation/nav_backend.h"

namespace {

constexpr int kCorners = 4;  // corners Detour's crowd keeps ahead of each agent
// Per agent, what one step reads back: position, velocity, corner count, the corners.
constexpr int kRecord = 3 + 3 + 1 + 3 * kCorners;
constexpr int kParams = 6;
// Where an agent's own goto and teleport look for the navmesh around the point they are
// given: the points come from nearest() already, so a small box will do.
constexpr float kAgentQueryExtents[3] = {2.0f, 4.0f, 2.0f};

}  // namespace

// ------------------------------------------------------------------ the JS side
// In nav_library.js: numbers and pointers into our memory in, numbers out.
extern "C" {
int tb_nav_js_open();
void tb_nav_js_drop(int h);
void tb_nav_js_close(int h);
int tb_nav_js_bake(int h, const float* verts, int nverts, const int* tris, int nindices, const float* recipe);
int tb_nav_js_nearest(int h, float x, float y, float z, float ex, float ey, float ez, float* out);
void tb_nav_js_make_crowd(int h, int capacity, float radius, float ex, float ey, float ez);
int tb_nav_js_add(int h, float x, float y, float z, const float* params);
void tb_nav_js_remove(int h, int id);
void tb_nav_js_goto(int h, int id, float x, float y, float z);
void tb_nav_js_teleport(int h, int id, float x, float y, float z);
void tb_nav_js_move_along(int h, float fx, float fy, float fz, float tx, float ty, float tz, float* out);
// Per listed agent, kRecord floats come back.
void tb_nav_js_step(int h, float dt, int count, const int* ids, const int* changed, const float* params, float* out);
}

// ------------------------------------------------------------------ the backend
namespace {

struct Slot {
    bool used = false;
    Vec3 pos{0}, vel{0};
    int ncorners = 0;
    Vec3 corners[kCorners];
    NavBackend::Path path = NavBackend::Path::none;
    Vec3 target{0};  // where its path was planned to
    Vec3 goal{0};    // where it is wanted now (a target that crept since)
    NavBackend::AgentParams params{};
    bool params_changed = false;
};

bool same(const NavBackend::AgentParams& a, const NavBackend::AgentParams& b) {
    return a.radius == b.radius && a.height == b.height && a.acceleration == b.acceleration &&
           a.max_speed == b.max_speed && a.look_range == b.look_range && a.path_range == b.path_range;
}

void pack(const NavBackend::AgentParams& a, float* out) {
    out[0] = a.radius, out[1] = a.height, out[2] = a.acceleration;
    out[3] = a.max_speed, out[4] = a.look_range, out[5] = a.path_range;
}

}  // namespace

struct NavBackend::State {
    int js = 0;  // this backend's handle on the JS side, once the package is there
    bool mesh = false;
    bool crowd = false;
    std::vector<Slot> slots;
    // What one step sends and reads back, kept to spare the allocations.
    std::vector<int> ids, changed;
    std::vector<float> params, records;

    Slot& slot(int id) { return slots[size_t(id)]; }
};

NavBackend::NavBackend() : s_(std::make_unique<State>()) {}

NavBackend::~NavBackend() {
    drop();
    if (s_->js) tb_nav_js_close(s_->js);
}

void NavBackend::drop() {
    if (s_->js) tb_nav_js_drop(s_->js);
    s_->mesh = s_->crowd = false;
    s_->slots.clear();
}

bool NavBackend::bake(const NavGeometry& g, const NavSettings& s, int& polygons) {
    drop();
    polygons = 0;
    if (!s_->js) s_->js = tb_nav_js_open();
    if (!s_->js) {
        log_error("Navigation: the recast-detour module is not loaded");
        return false;
    }
    NavBakeRecipe r;
    if (!nav_bake_recipe(g, s, r)) return false;
    // The package reads some numbers as its demo's settings and converts them itself: the
    // region areas as the sides of squares of cells, the detail sampling distance in cells
    // (0 below 0.9) and its error in cell heights.
    const float recipe[13] = {r.cell_size,
                              r.cell_height,
                              r.max_slope,
                              float(r.walkable_height),
                              float(r.walkable_climb),
                              float(r.walkable_radius),
                              float(r.max_edge_len),
                              r.max_simplification_error,
                              std::sqrt(float(r.min_region_area)),
                              std::sqrt(float(r.merge_region_area)),
                              float(r.max_verts_per_poly),
                              r.detail_sample_dist / r.cell_size,
                              r.detail_sample_max_error / r.cell_height};
    polygons =
        tb_nav_js_bake(s_->js, g.verts.data(), int(g.verts.size() / 3), g.tris.data(), int(g.tris.size()), recipe);
    if (polygons < 0) log_error("Navigation: the navmesh library could not bake this scene");
    s_->mesh = polygons > 0;
    polygons = std::max(polygons, 0);
    return s_->mesh;
}

bool NavBackend::has_navmesh() const { return s_->mesh; }

bool NavBackend::nearest(Vec3 p, Vec3 ext, NavPoint& out) const {
    out = {};
    if (!s_->mesh) return false;
    float at[3];
    if (!tb_nav_js_nearest(s_->js, p.x, p.y, p.z, ext.x, ext.y, ext.z, at)) return false;
    out.at = Vec3(at[0], at[1], at[2]);
    return true;
}

void NavBackend::make_crowd(int capacity, float max_radius, int /*quality: not offered*/) {
    tb_nav_js_make_crowd(s_->js, capacity, max_radius, kAgentQueryExtents[0], kAgentQueryExtents[1],
                         kAgentQueryExtents[2]);
    s_->crowd = true;
    s_->slots.assign(size_t(capacity), Slot{});
}

int NavBackend::add_agent(Vec3 on, const AgentParams& p) {
    float packed[kParams];
    pack(p, packed);
    int id = tb_nav_js_add(s_->js, on.x, on.y, on.z, packed);
    if (id < 0 || size_t(id) >= s_->slots.size()) return -1;
    Slot& sl = s_->slot(id);
    sl = Slot{};
    sl.used = true;
    sl.pos = on;
    sl.params = p;
    return id;
}

void NavBackend::remove_agent(int id) {
    tb_nav_js_remove(s_->js, id);
    s_->slot(id).used = false;
}

void NavBackend::set_params(int id, const AgentParams& p) {
    Slot& sl = s_->slot(id);
    if (same(sl.params, p)) return;
    sl.params = p;
    sl.params_changed = true;
}

bool NavBackend::plan(int id, const NavPoint& to) {
    Slot& sl = s_->slot(id);
    tb_nav_js_goto(s_->js, id, to.at.x, to.at.y, to.at.z);
    sl.target = sl.goal = to.at;
    sl.path = Path::planning;
    return true;
}

bool NavBackend::move_goal(int id, const NavPoint& to) {
    // No way to move the end of a path: it stays, and the replan budget catches up. One
    // still being planned (sent after its target again by a push) counts as following.
    Slot& sl = s_->slot(id);
    if (sl.path != Path::following && sl.path != Path::planning) return false;
    sl.goal = to.at;
    return true;
}

void NavBackend::arrive(int id) {
    Slot& sl = s_->slot(id);
    tb_nav_js_teleport(s_->js, id, sl.pos.x, sl.pos.y, sl.pos.z);
    sl.path = Path::none;
    sl.vel = Vec3(0);
    sl.ncorners = 0;
}

void NavBackend::step(float dt) {
    State& s = *s_;
    s.ids.clear();
    s.changed.clear();
    s.params.clear();
    for (size_t i = 0; i < s.slots.size(); ++i) {
        Slot& sl = s.slots[i];
        if (!sl.used) continue;
        s.ids.push_back(int(i));
        s.changed.push_back(sl.params_changed);
        float packed[kParams];
        pack(sl.params, packed);
        s.params.insert(s.params.end(), packed, packed + kParams);
        sl.params_changed = false;
    }
    s.records.resize(s.ids.size() * kRecord);
    tb_nav_js_step(s_->js, dt, int(s.ids.size()), s.ids.data(), s.changed.data(), s.params.data(), s.records.data());
    for (size_t k = 0; k < s.ids.size(); ++k) {
        Slot& sl = s.slot(s.ids[k]);
        const float* r = &s.records[k * kRecord];
        sl.pos = Vec3(r[0], r[1], r[2]);
        sl.vel = Vec3(r[3], r[4], r[5]);
        sl.ncorners = std::clamp(int(r[6]), 0, kCorners);
        for (int c = 0; c < sl.ncorners; ++c) sl.corners[c] = Vec3(r[7 + c * 3], r[8 + c * 3], r[9 + c * 3]);
        if (sl.path == Path::planning) sl.path = Path::following;
    }
}

Vec3 NavBackend::position(int id) const { return s_->slots[size_t(id)].pos; }
Vec3 NavBackend::velocity(int id) const { return s_->slots[size_t(id)].vel; }
void NavBackend::set_velocity(int, Vec3) {}  // not offered: the agent starts from rest
NavBackend::Path NavBackend::path(int id) const { return s_->slots[size_t(id)].path; }

float NavBackend::remaining(int id) const {
    const Slot& sl = s_->slots[size_t(id)];
    if (sl.path != Path::following) return distance(sl.pos, sl.goal);
    float d = 0;
    Vec3 prev = sl.pos;
    for (int i = 0; i < sl.ncorners; ++i) {
        d += distance(prev, sl.corners[i]);
        prev = sl.corners[i];
    }
    // The corners end at the target once the path reaches it.
    if (sl.ncorners == 0 || distance(prev, sl.target) > 1e-2f) d += distance(prev, sl.target);
    return d + distance(sl.target, sl.goal);
}

const bool NavBackend::push_keeps_speed = false;

Vec3 NavBackend::push(int id, Vec3 to, bool, Vec3) {
    Slot& sl = s_->slot(id);
    float at[3];
    tb_nav_js_move_along(s_->js, sl.pos.x, sl.pos.y, sl.pos.z, to.x, to.y, to.z, at);
    sl.pos = Vec3(at[0], at[1], at[2]);
    // A teleport forgets the target and all speed: it is sent after its target again.
    tb_nav_js_teleport(s_->js, id, sl.pos.x, sl.pos.y, sl.pos.z);
    sl.vel = Vec3(0);
    if (sl.path == Path::planning || sl.path == Path::following) {
        tb_nav_js_goto(s_->js, id, sl.goal.x, sl.goal.y, sl.goal.z);
        sl.target = sl.goal;
        sl.path = Path::planning;
    }
    return sl.pos;
}
