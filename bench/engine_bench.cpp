// Frame-loop cost: per component per frame with many components, and with objects made
// and destroyed every frame.
#include <benchmark/benchmark.h>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"

namespace {

// The update is one multiply and one add, so little of the frame time is the component's own work.
class Spin : public Component {
public:
    float angle = 0;
    void on_update() override { angle += delta_time() * 40.0f; }
};

class Churn : public Component {
public:
    Template what;
    int per_frame = 1000;
    void on_update() override {
        for (int i = 0; i < per_frame; ++i) {
            SceneObject* o = engine().instantiate(what, {float(i), 0, 0}, identity_rotation());
            engine().destroy(o);
        }
    }
};

EngineOptions fixed() {
    EngineOptions o;
    o.fixed_dt = 1.0f / 60.0f;
    return o;
}

void BM_FrameWithComponents(benchmark::State& state) {
    logsink::set_echo(false);
    Engine e(fixed());
    const int n = int(state.range(0));
    // Ten components go on each object, so 10000 makes 1000 objects. Keep the argument a multiple
    // of 10, because the counters use n itself.
    for (int i = 0; i < n / 10; ++i) {
        auto& o = e.create_object("Obj");
        for (int k = 0; k < 10; ++k) o.add_component<Spin>();
    }
    e.step_frame();
    for (auto _ : state) e.step_frame();
    // The rate is n times the iterations over the elapsed time, and kInvert turns it into seconds
    // per component: a 50 us frame with 10000 components gives 5e-9, shown as 5n.
    state.counters["ns_per_component"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["components"] = n;
}
BENCHMARK(BM_FrameWithComponents)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_FrameCreatingAndDestroying(benchmark::State& state) {
    logsink::set_echo(false);
    Engine e(fixed());
    // Each copy brings its child along, so 1000 per frame makes 2000 scene objects;
    // objects_per_frame counts the roots.
    Template t = Template::from_json("Churned", Json::parse(R"({"name": "Shell", "children": [{"name": "Trail"}]})"));
    for (int i = 0; i < 1000; ++i) e.create_object("Static").add_component<Spin>();
    auto& c = e.create_object("Churner").add_component<Churn>();
    // Both fields are set before the first step_frame, because on_update reads them.
    c.what = t;
    c.per_frame = int(state.range(0));
    e.step_frame();
    for (auto _ : state) e.step_frame();
    state.counters["objects_per_frame"] = double(state.range(0));
}
BENCHMARK(BM_FrameCreatingAndDestroying)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
