// Navigation cost: baking a 100 x 100 map with 200 obstacles, and one crowd update of 200
// agents chasing destinations across it.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/navigation/navigation.h"
#include "platform/physics/physics.h"

namespace {

// The engine owns the navigation system, so nav is valid only as long as eng. The constructor only
// lays out the scene; the caller bakes it.
struct Map {
    std::unique_ptr<Engine> eng;
    Navigation* nav = nullptr;
    std::mt19937 rng{11};
    NavSettings settings;

    Map() {
        logsink::set_echo(false);
        EngineOptions o;
        o.fixed_dt = 1.0f / 60.0f;
        o.assets_dir = "/nonexistent";
        eng = std::make_unique<Engine>(o);
        nav = &eng->add_system<Navigation>();
        SceneObject& g = eng->create_object("Ground");
        // The box is 1 thick and centred at -0.5, which puts its top at y = 0, where the
        // obstacles, 2 high and centred at 1, stand.
        g.local_position = {0, -0.5f, 0};
        auto& gc = g.add_component<BoxCollider>();
        gc.size = {100, 1, 100};
        gc.nav_role = 1;
        // A centre at 46 with the longest side of 4 reaches 48, still inside the ground's edge at
        // 50. Obstacles may overlap.
        std::uniform_real_distribution<float> xz(-46, 46), side(1, 4);
        for (int i = 0; i < 200; ++i) {
            SceneObject& c = eng->create_object("Obstacle");
            // Braces evaluate left to right, so x is drawn before z and the seed gives the same
            // layout each run.
            c.local_position = {xz(rng), 1, xz(rng)};
            auto& b = c.add_component<BoxCollider>();
            b.size = {side(rng), 2, side(rng)};
            b.nav_role = 2;
        }
        settings.agent_radius = 0.8f;
    }

    // Draws again until nearest_point accepts a place, so the navmesh must be baked before this is
    // called.
    Vec3 somewhere() {
        Vec3 p;
        std::uniform_real_distribution<float> xz(-45, 45);
        while (!nav->nearest_point({xz(rng), 0, xz(rng)}, p)) {}
        return p;
    }
};

void BM_NavmeshBake_100x100_200Obstacles(benchmark::State& state) {
    Map m;
    for (auto _ : state) {
        if (!m.nav->bake(m.settings)) state.SkipWithError("bake failed");
    }
    // The scene and settings are the same for each bake, so the last bake's count stands for them
    // all.
    state.counters["polygons"] = m.nav->polygon_count();
}
BENCHMARK(BM_NavmeshBake_100x100_200Obstacles)->Unit(benchmark::kMillisecond);

// One frame of the crowd (steering, avoidance, path following, moving the objects).
void BM_CrowdUpdate_200Agents(benchmark::State& state) {
    Map m;
    m.nav->bake(m.settings);
    std::vector<NavAgent*> agents;
    for (int i = 0; i < 200; ++i) {
        SceneObject& t = m.eng->create_object("Enemy");
        t.local_position = m.somewhere();
        auto& a = t.add_component<NavAgent>();
        // Equal to the agent_radius the mesh is baked with; change the two together.
        a.radius = 0.8f;
        a.speed = 5;
        a.stopping_distance = 2;
        a.set_destination(m.somewhere());
        agents.push_back(&a);
    }
    m.eng->step_frame();  // into the crowd
    for (auto _ : state) {
        m.eng->step_frame();
        // Agents left without a path get a new destination, so the crowd keeps moving instead of
        // coming to rest, and the search for a place stays out of the measured time.
        state.PauseTiming();
        for (NavAgent* a : agents)
            if (!a->has_path()) a->set_destination(m.somewhere());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CrowdUpdate_200Agents)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
