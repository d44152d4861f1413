// The Recast/Detour side of the navigation system. Internal to platform/navigation.
#pragma once
#include <DetourCommon.h>
#include <DetourCrowd.h>
#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <vector>

#include "platform/navigation/navigation.h"

// Triangles to bake: world-space vertices and, per triangle, whether it may be walked on.
struct NavGeometry {
    std::vector<float> verts;
    std::vector<int> tris;
    std::vector<unsigned char> areas;
    int walkable_colliders = 0;
};

// The static colliders marked walkable or obstacle in the current scene, as boxes.
NavGeometry gather_nav_geometry(float max_slope_degrees);
// Builds navmesh data for Detour from the geometry; null when nothing walkable came out.
dtNavMesh* bake_navmesh(const NavGeometry& g, const NavSettings& s, int& polygons);

struct Navigation::Impl {
    ~Impl();
    NavSettings settings;
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtCrowd* crowd = nullptr;
    int capacity = 0;
    float crowd_radius = 0;
    int polygons = 0;
    std::vector<NavAgent*> agents;  // enabled agents, in the crowd or waiting for a navmesh

    void drop_navmesh();
    void adopt_existing();
    void add_agent(NavAgent& a);
    void remove_agent(NavAgent& a);
    bool place(NavAgent& a);          // into the crowd where its object stands
    void take_out(NavAgent& a);
    void grow(int needed, float radius);
    bool plan(NavAgent& a, bool full);
    float remaining(const NavAgent& a) const;
    dtCrowdAgentParams params(const NavAgent& a, float max_speed) const;
    bool nearest(Vec3 p, const float* half_extents, dtPolyRef& ref, Vec3& out) const;
    void update(float dt);
    // Recast lays its detail mesh one cell above the surface it stands for.
    float lift() const { return mesh ? settings.cell_height : 0; }
};
