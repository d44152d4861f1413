// Physics cost of a busy battle: 500 shells in flight and 200 character-controlled tanks
// driving and checking the ground below them, on a 100 x 100 map with 200 crates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/physics/physics.h"

namespace {

constexpr int kShells = 500;
constexpr int kTanks = 200;
constexpr int kCrates = 200;
constexpr float kDt = 1.0f / 60.0f;

struct Battle {
    std::unique_ptr<Engine> eng;
    PhysicsWorld* world = nullptr;
    std::vector<PhysicsBody*> shells;
    std::vector<CharacterController*> tanks;
    std::vector<Vec3> heading;
    std::mt19937 rng{7};

    Battle() {
        logsink::set_echo(false);
        EngineOptions o;
        o.fixed_dt = kDt;
        o.assets_dir = "/nonexistent";
        eng = std::make_unique<Engine>(o);
        world = &eng->add_system<PhysicsWorld>();
        SceneObject& g = eng->create_object("Ground");
        g.local_position = {0, -0.5f, 0};
        g.add_component<BoxCollider>().size = {100, 1, 100};
        std::uniform_real_distribution<float> xz(-48, 48);
        for (int i = 0; i < kCrates; ++i) {
            SceneObject& c = eng->create_object("Crate");
            c.local_position = {xz(rng), 1, xz(rng)};
            c.add_component<BoxCollider>().size = {2, 2, 2};
        }
        for (int i = 0; i < kTanks; ++i) {
            SceneObject& t = eng->create_object("Tank");
            t.local_position = {xz(rng), 0.02f, xz(rng)};
            t.tag = "Enemy";
            auto& cc = t.add_component<CharacterController>();
            cc.radius = 0.8f;
            cc.height = 1.6f;
            cc.center = {0, 0.8f, 0};
            tanks.push_back(&cc);
            float a = std::uniform_real_distribution<float>(0, 6.283f)(rng);
            heading.push_back({std::sin(a), 0, std::cos(a)});
        }
        for (int i = 0; i < kShells; ++i) {
            SceneObject& s = eng->create_object("Shell");
            auto& rb = s.add_component<PhysicsBody>();
            rb.use_gravity = false;
            rb.mass = 0.2f;
            s.add_component<SphereCollider>().radius = 0.15f;
            shells.push_back(&rb);
            refire(rb);
        }
        world->sync();
    }

    // A shell that stopped against something, or left the map, is fired again.
    void refire(PhysicsBody& rb) {
        std::uniform_real_distribution<float> xz(-45, 45), turn(0, 6.283f);
        float a = turn(rng);
        rb.object().set_position({xz(rng), 1.2f, xz(rng)});
        rb.set_velocity(Vec3(std::sin(a), 0, std::cos(a)) * 100.0f);
    }

    void drive_tanks() {
        for (int i = 0; i < kTanks; ++i) {
            CharacterController& cc = *tanks[i];
            Vec3 moved = cc.move(heading[i] * (8.0f * kDt));
            if (glm::length(moved) < 0.5f * 8.0f * kDt) heading[i] = -heading[i];  // blocked: turn back
            // The fall check: a sphere down from the tank, ignoring itself.
            physics::sphere_cast(cc.object().position(), cc.radius, {0, -1, 0}, kUnlimited, 0, &cc.object());
        }
    }

    void refire_stopped() {
        for (PhysicsBody* rb : shells) {
            Vec3 p = rb->object().position();
            if (glm::length(rb->velocity()) < 50 || std::fabs(p.x) > 50 || std::fabs(p.z) > 50) refire(*rb);
        }
    }
};

// One physics step: shells integrated, swept and their contacts reported.
void BM_PhysicsStep_500Shells_200Tanks(benchmark::State& state) {
    Battle b;
    for (auto _ : state) {
        b.world->physics_step(kDt);
        state.PauseTiming();
        b.drive_tanks();
        b.refire_stopped();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhysicsStep_500Shells_200Tanks)->Unit(benchmark::kMillisecond);

// The tanks' side of the same frame: 200 controller moves and 200 fall-check casts.
void BM_TankMovesAndFallChecks_200Tanks(benchmark::State& state) {
    Battle b;
    for (auto _ : state) {
        b.drive_tanks();
        state.PauseTiming();
        b.world->physics_step(kDt);
        b.refire_stopped();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TankMovesAndFallChecks_200Tanks)->Unit(benchmark::kMillisecond);

// The whole frame's physics: step, moves, casts (and refiring the stopped shells).
void BM_PhysicsFrame_500Shells_200Tanks(benchmark::State& state) {
    Battle b;
    for (auto _ : state) {
        b.world->physics_step(kDt);
        b.drive_tanks();
        b.refire_stopped();
    }
}
BENCHMARK(BM_PhysicsFrame_500Shells_200Tanks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
