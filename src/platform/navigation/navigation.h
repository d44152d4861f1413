// Navigation on Recast/Detour: a navmesh baked when a scene loads from the static colliders
// marked walkable or obstacle, and agents moved by a DetourCrowd.
#pragma once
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
    float angular_speed = 120;     // degrees per second
    float acceleration = 8;
    float stopping_distance = 0;
    float radius = 0.5f;
    float height = 2.0f;
    float base_offset = 0;         // height of the object's origin above the navmesh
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
    int crowd_index = -1;          // the navigation system's handle
    Vec3 destination_{0, 0, 0};
    bool has_destination_ = false;
    // Kept by the navigation system.
    Vec3 placed_{0, 0, 0};         // where it last put the object
    Vec3 planned_{0, 0, 0};        // the destination last planned for in full
    bool arrived_ = false;
    bool warned_ = false;          // already told that it stands off the navmesh
};

struct NavSettings {
    float agent_radius = 0.6f;
    float agent_height = 2.0f;
    float agent_climb = 0.4f;
    float agent_max_slope = 45;
    float cell_size = 0.2f;
    float cell_height = 0.2f;
};

// The system. Agents set destinations in their updates; the crowd moves them right after
// the late updates (after_late_update), in scaled time, at most 0.1 s per frame.
class Navigation : public EngineSystem {
public:
    Navigation();
    ~Navigation() override;
    const char* name() const override { return "navigation"; }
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
    static Navigation* current();
    struct Impl;
    Impl& impl() { return *impl_; }
private:
    std::unique_ptr<Impl> impl_;
};
