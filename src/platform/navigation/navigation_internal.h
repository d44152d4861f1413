// The game-facing side of the navigation system, over the backend. Internal to
// platform/navigation.
#pragma once
#include <vector>

#include "platform/navigation/nav_backend.h"
#include "platform/navigation/navigation.h"
#include "platform/physics/physics.h"

// Tanks never stand inside one another, whatever the crowd's steering lets through: after
// each crowd step, every agent's new pose is checked against the colliders' outlines of the
// agents around it and of every character (the player's tank, which agents never move).
// An agent that would go into another slides along it, or else stays where it was; one that
// something else came into (the player, or a tank spawned on it) is pushed out of it. Agents
// settle in turn, each keeping clear of where the others ended or, for those still to come,
// of where they stood, since they may stay there.
class KeepApart {
public:
    void run(Navigation::Impl& nav);

private:
    struct Item {
        NavAgent* agent;
        physics::Footprint now;     // where the crowd put it
        physics::Footprint before;  // where it stood last frame
        float reach;                // its outline's half diagonal
        std::pair<int, int> cell;
        int next;      // the next item in the same grid bucket
        bool settled;  // where it ends this frame is decided: now
    };
    std::vector<Item> items_;
    std::vector<int> head_;  // the grid's buckets
    struct Character {
        const SceneObject* object;
        physics::Footprint print;
        float reach;
    };
    std::vector<Character> characters_;
    std::vector<size_t> near_;  // the agents that can touch the one settling
    float cell_ = 1;
    std::vector<size_t> forced_;  // agents pushed where they may touch one settled before

    void gather(Navigation::Impl& nav);
    size_t bucket(int x, int z) const;
    void find_near(size_t i);
    // The deepest way out of whatever `f` overlaps (zero when clear); `self` is skipped.
    Vec2 deepest(const physics::Footprint& f, size_t self) const;
    // `f` pushed out a few times, starting with `out`, the deepest way out of where it is;
    // false if it still overlaps something.
    bool push_clear(physics::Footprint& f, size_t self, Vec2 out) const;
    bool near_character(const Item& it) const;
    void wait_behind(size_t i);
    void settle(Navigation::Impl& nav, size_t i);
    void move_to(Navigation::Impl& nav, size_t i, Vec3 to, bool stop);
};

struct Navigation::Impl {
    ~Impl();
    NavSettings settings;
    NavBackend backend;
    bool ready() const { return backend.has_navmesh(); }  // a navmesh and its crowd
    int capacity = 0;
    float crowd_radius = 0;
    int polygons = 0;
    std::vector<NavAgent*> agents;  // enabled agents, in the crowd or waiting for a navmesh

    void drop_navmesh();
    void adopt_existing();
    void add_agent(NavAgent& a);
    void remove_agent(NavAgent& a);
    bool place(NavAgent& a);  // into the crowd where its object stands
    void take_out(NavAgent& a);
    void grow(int needed, float radius);
    bool plan(NavAgent& a, bool full);
    void replan_due();
    size_t replan_cursor = 0;  // where the next frame's replans start
    uint64_t full_plans = 0;
    float remaining(const NavAgent& a) const;
    NavBackend::AgentParams params(const NavAgent& a, float max_speed) const;
    bool nearest(Vec3 p, Vec3 half_extents, NavPoint& out) const;
    struct NearestQuery {  // the last nearest() asked, for as long as the navmesh stands
        bool valid = false;
        Vec3 at{0}, extents{0};
        bool found = false;
        NavPoint out;
    };
    mutable NearestQuery last_nearest;
    void update(float dt);
    KeepApart apart;
    // Recast lays its detail mesh one cell above the surface it stands for.
    float lift() const { return ready() ? settings.cell_height : 0; }
};
