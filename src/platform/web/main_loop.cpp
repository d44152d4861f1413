// The frame loop in the browser: the page calls one frame per display refresh (or at the
// frame-rate cap), since a page that loops by itself never draws. The run's meaning is kept:
// the same keep_going test before each frame, and when it ends the program exits with the
// run's exit code, which the page keeps in window.tankbattle.exitCode.
//
// A hidden page gets no display refreshes at all, and its own timers fire once a second at
// best. A host must not stop its match for that: while it asks (keep_running_hidden), a
// small worker, whose timers the browser leaves alone, sends the page a message at the
// network tick and each message runs one frame while the page is hidden.
#include "platform/web/main_loop.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/frame_phases.h"

namespace {

struct Loop {
    Engine* engine = nullptr;
    std::function<bool()> keep_going;
    std::function<int()> exit_code;
    bool first = true;
    bool ended = false;
};

void tell_page_started() {
    EM_ASM({
        if (typeof window !== 'undefined' && window.tankbattle) window.tankbattle.started = true;
    });
}

Loop* g_loop = nullptr;

EM_JS(void, set_hidden_ticks, (int period_ms), {
    if (typeof window === 'undefined' || typeof Worker === 'undefined') return;
    var t = Module['tankbattleHiddenTicks'];
    if (!t) {
        var src = 'var timer = null; onmessage = function (e) { clearInterval(timer); timer = null;' +
                  ' if (e.data > 0) timer = setInterval(function () { postMessage(0); }, e.data); };';
        var w = new Worker(URL.createObjectURL(new Blob([src], {type: 'text/javascript'})));
        // A frame that ends the program exits from here, outside the main loop that would
        // otherwise catch the exit: catch it the same way.
        w.onmessage = function () {
            if (!document.hidden) return;
            try { _tb_hidden_frame(); } catch (e) { if (!(e && e.name === 'ExitStatus') && e !== 'unwind') throw e; }
        };
        t = Module['tankbattleHiddenTicks'] = {worker: w, period: 0};
    }
    if (t.period === period_ms) return;
    t.period = period_ms;
    t.worker.postMessage(period_ms);
});

void frame(void* arg) {
    auto* loop = static_cast<Loop*>(arg);
    Engine& e = *loop->engine;
    if (e.quit_requested() || (loop->keep_going && !loop->keep_going())) {
        loop->ended = true;
        emscripten_cancel_main_loop();
        EM_ASM({
            var t = Module['tankbattleHiddenTicks'];
            if (t) t.worker.terminate();
            Module['tankbattleHiddenTicks'] = null;
        });
        int code = loop->exit_code ? loop->exit_code() : 0;
        std::fflush(stdout);
        std::fflush(stderr);
        EM_ASM({
            if (typeof window !== 'undefined' && window.tankbattle) window.tankbattle.exitCode = $0;
        }, code);
        std::exit(code);
    }
    e.step_frame();
    if (loop->first) {
        loop->first = false;
        tell_page_started();
    }
}

}  // namespace

// The frame phases' sums for a page's measurements: {"frames": N, "physics": MS, ...}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tb_frame_phases() {
    static std::string out;
    const auto& t = frame_phases::totals();
    out = "{\"frames\":" + std::to_string(t.frames);
    for (int i = 0; i < frame_phases::kPhaseCount; ++i)
        out += ",\"" + std::string(frame_phases::kNames[i]) + "\":" + std::to_string(t.ms[i]);
    out += "}";
    return out.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE void tb_hidden_frame() {
    if (g_loop && !g_loop->first && !g_loop->ended) frame(g_loop);
}

namespace web_page {
void keep_running_hidden(float ticks_per_second) {
    set_hidden_ticks(ticks_per_second > 0 ? int(1000 / std::clamp(ticks_per_second, 1.0f, 60.0f)) : 0);
}
}  // namespace web_page

int Engine::run(std::function<bool()> keep_going, std::function<int()> exit_code) {
    // Lives as long as the page: the loop outlasts this call's frame.
    auto* loop = new Loop{this, std::move(keep_going), std::move(exit_code)};
    g_loop = loop;
    int fps = opts_.frame_rate_cap > 0 ? int(opts_.frame_rate_cap + 0.5f) : 0;  // 0: every display refresh
    emscripten_set_main_loop_arg(frame, loop, fps, /*simulate_infinite_loop=*/1);
    return 0;  // not reached: the loop above unwinds this call
}
