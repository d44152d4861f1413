// Navigation on Recast/Detour: a navmesh baked when a scene loads from the static colliders
// marked walkable or obstacle, and agents moved by a DetourCrowd.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/engine/math.h"

// Moves and turns its own object along a path on the navmesh (DetourCrowd), steering round
// other agents and braking so as to stop `stopping_distance` short of its destination.
// An object moved by hand is put back in the crowd where it now stands.
class NavAgent : public Component {
public:
    float speed = 3.5f;
    float angular_speed = 120;  // degrees per second
    float acceleration = 8;
    float stopping_distance = 0;
    float radius = 0.5f;
    float height = 2.0f;
    float base_offset = 0;  // height of the object's origin above the navmesh
    // False when there is no navmesh or no navmesh near `point`. The destination is kept
    // and followed once the agent is on a navmesh.
    bool set_destination(Vec3 point);
    bool has_path() const;
    // Along the path (the straight distance while the path is still being planned).
    float remaining_distance() const;
    Vec3 destination() const { return destination_; }
    Vec3 velocity() const;
    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;
    int crowd_index = -1;  // the navigation system's handle
    Vec3 destination_{0, 0, 0};
    bool has_destination_ = false;
    // Kept by the navigation system.
    Vec3 placed_{0, 0, 0};                        // where it last put the object
    Quat placed_rotation_ = identity_rotation();  // and how it was turned before this step
    Vec3 planned_{0, 0, 0};                       // the destination last planned for in full
    bool replan_due_ = false;                     // crept far from planned_: a full plan waits its turn
    bool arrived_ = false;
    bool warned_ = false;     // already told that it stands off the navmesh
    bool held_ = false;       // its speed taken away by the last step's push (kept where it stood)
    bool kinematic_ = false;  // its object's colliders made a kinematic body
    float wedged_ = 0;        // seconds it waits at rest, sent back from a wall of others
    NavAgent* blocker_ = nullptr;  // the one it was sent back from, and where that one stood:
    Vec3 blocker_at_{0, 0, 0};     // it goes on as soon as that one has moved
};

// A scene's "navigation" settings: the navmesh's cells and the agent it is baked for, and
// how much work the crowd does for each agent each frame. Units and limits sit with the
// reader (nav_settings.cpp).
struct NavSettings {
    // Baking.
    float agent_radius = 0.6f;   // world units
    float agent_height = 2.0f;   // world units
    float agent_climb = 0.4f;    // world units
    float agent_max_slope = 45;  // degrees
    float cell_size = 0.2f;      // world units
    float cell_height = 0.2f;    // world units
    // The crowd. The defaults were chosen on the battle benchmark by cost and by how well a
    // pack keeps apart (which KeepApart now guarantees, so steering may be cheap).
    int avoidance_quality = 0;  // 0 low .. 3 high: candidate velocities each agent weighs
    float neighbour_range = 4;  // agent radii: how far an agent looks for others and walls
    int replans_per_frame = 8;  // full path plans started in one frame; the rest wait

    // Reads the "navigation" object of a scene's settings (absent: the defaults). A bad
    // name, type or value fails at `at` with the file and the JSON path.
    static NavSettings read(const Json& settings, const ParseContext& at);
};

// The system. Agents set destinations in their updates; the crowd moves them right after
// the late updates (after_late_update), in scaled time, at most 0.1 s per frame.
class Navigation : public EngineSystem {
public:
    Navigation();
    ~Navigation() override;
    const char* name() const override { return "navigation"; }
    // Refuses a scene whose "navigation" settings are bad, before the old scene goes.
    void check_scene_settings(const Json& settings, const ParseContext& at) const override;
    // Reads "navigation" from the scene settings ({"agent_radius": .., ...}); bakes when the
    // scene has any walkable collider.
    void on_scene_loaded(const Json& settings) override;
    void on_scene_unloading() override;
    void after_late_update() override;
    // Bakes now from the scene's current static colliders (tests, generated arenas).
    bool bake(const NavSettings& s);
    bool has_navmesh() const;
    // The navmesh point nearest to p (within a few units), if any.
    bool nearest_point(Vec3 p, Vec3& out) const;
    int polygon_count() const;
    int crowd_capacity() const;
    // Full path plans asked of the crowd so far (tests, benchmarks).
    uint64_t full_plans() const;
    static Navigation* current();
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};
