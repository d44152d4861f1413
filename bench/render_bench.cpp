// Draw cost of a battle-sized frame: 300 tanks (the six models) and 500 shells in view,
// drawn offscreen through GL on llvmpipe, with the sun's shadow map, fog, a minimap camera
// and a HUD canvas. Each iteration draws one whole frame and waits for the GPU.
#include <benchmark/benchmark.h>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/template.h"
#include "platform/render/camera.h"
#include "platform/render/directional_light.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"
#include "platform/render/virtual_joystick.h"
#include "platform/ui/widgets.h"

namespace {

// Joined to "TankModel_" to form template names. The tank loop picks with i % 6, so that divisor
// must match the length of this list.
const char* const kKinds[] = {"BaseTank",         "RapidFireTank", "OneShotOneKillTank", "MissileLauncherTank",
                              "DoubleBarrelTank", "BigHitTank"};

struct Battle {
    std::unique_ptr<Engine> engine;
    Renderer* renderer = nullptr;

    // Builds the whole scene once, outside the timed loop. The renderer is installed before any
    // object is created, and the closing step_frame runs one engine frame, after which the
    // benchmarks only draw and never step again.
    Battle(int tanks, int shells, bool shadows) {
        logsink::set_echo(false);
        EngineOptions o;
        o.fixed_dt = 1.0f / 60;
        engine = std::make_unique<Engine>(o);
        engine->clear_scene();
        RenderOptions ro;
        ro.offscreen = true;
        ro.vsync = false;
        renderer = &install_renderer(*engine, ro);
        renderer->settings().fog_start = 60;
        renderer->settings().fog_end = 160;
        renderer->settings().shadow_distance = 90;

        auto& cam = engine->create_object("PlayerCamera");
        // From here to the look_at point is 62 down and 62 forward, so the camera looks down at 45
        // degrees over the middle of the grid.
        cam.set_position({0, 62, -58});
        cam.look_at({0, 0, 4});
        auto& c = cam.add_component<Camera>();
        c.is_main = true;
        c.field_of_view = 60;
        auto& mini = engine->create_object("Minimap");
        mini.set_position({0, 80, 0});
        mini.set_rotation(euler_degrees({90, 0, 0}));
        auto& m = mini.add_component<Camera>();
        m.projection = Camera::Orthographic;
        m.ortho_size = 45;
        // Position plus size comes to 0.98 on both axes, which leaves a margin of 2% of the screen
        // beside the minimap.
        m.viewport_position = {0.78f, 0.72f};
        m.viewport_size = {0.2f, 0.26f};
        m.depth = 1;
        auto& sun = engine->create_object("Sun");
        sun.set_rotation(euler_degrees({50, -35, 0}));
        sun.add_component<DirectionalLight>().shadows = shadows;
        auto& floor = engine->create_object("Floor");
        floor.local_scale = {200, 1, 200};
        floor.add_component<MeshRenderer>().primitive = int(Primitive::Plane);

        // 300 tanks on a 20 x 15 grid, 4 units apart, turned every which way.
        for (int i = 0; i < tanks; ++i) {
            // Column is i % 20 and row is i / 20 in whole numbers. Tank 0 stands at (-43, -30) and
            // tank 299, in column 19 and row 14, at (42.5, 33). A smaller count fills the first
            // rows only.
            float x = float(i % 20) * 4.5f - 43, z = float(i / 20) * 4.5f - 30;
            // The models take turns, so 300 tanks means 50 of each. 37 shares no factor with 360,
            // so the first 360 tanks all get different headings: 0, 37, 74 and so on.
            engine->instantiate(Template::find(std::string("TankModel_") + kKinds[i % 6]), {x, 0, z},
                                euler_degrees({0, float(i * 37 % 360), 0}));
        }
        // 500 shells in flight above them.
        for (int i = 0; i < shells; ++i) {
            auto& s = engine->create_object("Shell");
            // 25 shells to a row, with heights cycling through 1.5, 2.5 and 3.5. Shell 499 lands
            // in column 24 and row 19, at (42.4, 2.5, 32.6).
            s.set_position({float(i % 25) * 3.6f - 44, 1.5f + float(i % 3), float(i / 25) * 3.4f - 32});
            s.set_rotation(euler_degrees({90, float(i * 53 % 360), 0}));
            s.local_scale = {0.25f, 0.3f, 0.25f};
            auto& r = s.add_component<MeshRenderer>();
            r.primitive = int(Primitive::Capsule);
            r.color = {1, 0.8f, 0.3f, 1};
        }
        // The HUD: two sticks, a filled fire base, a score label.
        auto& hud = engine->create_object("HUD");
        hud.add_component<Canvas>();
        auto& base = engine->create_object("FireBase", &hud);
        auto& br = base.add_component<UiRect>();
        br.anchor_min = br.anchor_max = {1, 0};
        br.offset = {-230, 230};
        br.size = {230, 230};
        auto& img = base.add_component<Image>();
        img.circle = true;
        img.fill_method = Image::Radial;
        img.fill_amount = 0.6f;
        engine->create_object("Drive", &hud).add_component<VirtualJoystick>();
        auto& fire = engine->create_object("Fire", &hud).add_component<VirtualJoystick>();
        fire.side = VirtualJoystick::Right;
        // The stick refers to the image made above, so that image has to be created first.
        fire.base = img.ref<Image>();
        auto& score = engine->create_object("Score", &hud);
        auto& sr = score.add_component<UiRect>();
        sr.anchor_min = sr.anchor_max = {0, 1};
        sr.pivot = {0, 1};
        sr.offset = {20, -20};
        sr.size = {400, 50};
        auto& t = score.add_component<TextLabel>();
        t.text = "<b>Score:</b> <color=yellow>1234</color>";
        t.rich = true;
        // This frame is spent during set-up, so it does not count towards the measured draws.
        engine->step_frame();
    }
};

// The first benchmark argument is the number of tanks and the second the number of shells.
void run(benchmark::State& state, bool shadows) {
    Battle b(int(state.range(0)), int(state.range(1)), shadows);
    double draw_ms = 0;
    for (auto _ : state) {
        b.renderer->draw();
        // Without this wait, an iteration could end with its GPU work still queued, and the cost
        // would spill into later iterations.
        b.renderer->finish();
        draw_ms += b.renderer->stats().draw_ms;
    }
    // These counts describe the last frame drawn. The scene does not move between iterations, so
    // one frame stands for them all.
    const auto& st = b.renderer->stats();
    state.counters["meshes"] = st.instances;
    state.counters["draw_calls"] = st.draw_calls;
    // The mean of the renderer's own draw_ms over the iterations; the floor of 1 keeps the
    // division valid if none ran.
    state.counters["cpu_ms"] = draw_ms / double(std::max<int64_t>(1, state.iterations()));
}

void BM_Frame(benchmark::State& state) { run(state, true); }
void BM_FrameNoShadows(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_Frame)->Args({300, 500})->Args({50, 50})->Unit(benchmark::kMillisecond)->UseRealTime();
// The same load as the first BM_Frame case, so the difference between the two is the price of the
// sun's shadows.
BENCHMARK(BM_FrameNoShadows)->Args({300, 500})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
