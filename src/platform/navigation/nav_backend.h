// The navmesh library under the navigation system, in our own words: a navmesh baked from
// triangles, the nearest point on it, and a crowd of agents that follow paths on it and
// steer round one another. recast_backend.cpp implements it on Recast/Detour, in the
// desktop build and the browser's alike; the rest of navigation never sees Recast's types.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/math.h"
#include "platform/navigation/navigation.h"

// Triangles to bake: world-space vertices and, per triangle, whether it may be walked on.
struct NavGeometry {
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> areas;  // kWalkable, or 0: in the way only
    int walkable_colliders = 0;
    static constexpr unsigned char kWalkable = 63;  // Recast's own mark, so native passes them as they are
};

// A point on the navmesh and the backend's own mark of the polygon it lies on (0 where the
// backend keeps none), so that planning to it need not search for it again.
struct NavPoint {
    Vec3 at{0};
    uint64_t polygon = 0;
};

class NavBackend {
public:
    struct AgentParams {
        float radius;        // world units
        float height;        // world units
        float acceleration;  // units per second squared
        float max_speed;     // units per second
        float look_range;    // how far it looks for others and walls, world units
        float path_range;    // how far ahead it shortens its path, world units
    };
    enum class Path { none, planning, following, failed };

    NavBackend();
    ~NavBackend();
    NavBackend(const NavBackend&) = delete;
    NavBackend& operator=(const NavBackend&) = delete;

    // Replaces the navmesh (and empties the crowd). False, with no navmesh, when nothing
    // walkable came out; what went wrong is logged.
    bool bake(const NavGeometry& g, const NavSettings& s, int& polygons);
    void drop();  // the navmesh and the crowd
    bool has_navmesh() const;
    // The navmesh point nearest to p within the box of these half extents.
    bool nearest(Vec3 p, Vec3 half_extents, NavPoint& out) const;

    // An empty crowd for `capacity` agents at most `max_radius` wide; `quality` 0..3 is how
    // many velocities each agent weighs when steering round others.
    void make_crowd(int capacity, float max_radius, int quality);
    int add_agent(Vec3 on, const AgentParams& p);  // -1 when the crowd is full
    void remove_agent(int id);
    void set_params(int id, const AgentParams& p);
    bool plan(int id, const NavPoint& to);  // a full path plan
    // Moves only the end of the path it follows; false when that cannot be done and a full
    // plan is needed.
    bool move_goal(int id, const NavPoint& to);
    void arrive(int id);  // no target and no speed
    void step(float dt);

    Vec3 position(int id) const;
    Vec3 velocity(int id) const;
    void set_velocity(int id, Vec3 v);
    Path path(int id) const;
    float remaining(int id) const;  // along its path to its target

    // Moved by hand along the navmesh towards `to` (it stops where a wall is); returns
    // where it ends. `halt` takes its speed away; else `into`, when not zero, is the way it
    // was pushed, and it keeps no speed against it.
    Vec3 push(int id, Vec3 to, bool halt, Vec3 into);

private:
    struct State;  // each backend's own
    std::unique_ptr<State> s_;
};

// The static colliders marked walkable or obstacle in the current scene, as boxes.
NavGeometry gather_nav_geometry(float max_slope_degrees);

// How a navmesh is baked from the settings, in Recast's terms: sizes in cells, and the grid
// laid over the geometry's bounds.
struct NavBakeRecipe {
    float cell_size, cell_height;
    float max_slope;                                       // degrees
    int walkable_height, walkable_climb, walkable_radius;  // cells
    int max_edge_len;                                      // cells
    float max_simplification_error;                        // cells
    int min_region_area, merge_region_area;                // cells
    int max_verts_per_poly;
    float detail_sample_dist, detail_sample_max_error;  // world units
    Vec3 bmin{0}, bmax{0};
    int width = 0, height = 0;  // cells of the grid
};
// False, logging why, when the geometry is empty or the cells make no grid over it or
// one larger than memory holds.
bool nav_bake_recipe(const NavGeometry& g, const NavSettings& s, NavBakeRecipe& out);
