// The frame loop in the browser: the page calls one frame per display refresh (or at the
// frame-rate cap), since a page that loops by itself never draws. The run's meaning is kept:
// the same keep_going test before each frame, and when it ends the program exits with the
// run's exit code, which the page keeps in window.tankbattle.exitCode.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>

#include "platform/engine/engine.h"

namespace {

struct Loop {
    Engine* engine = nullptr;
    std::function<bool()> keep_going;
    std::function<int()> exit_code;
    bool first = true;
};

void tell_page_started() {
    EM_ASM({
        if (typeof window !== 'undefined' && window.tankbattle) window.tankbattle.started = true;
    });
}

void frame(void* arg) {
    auto* loop = static_cast<Loop*>(arg);
    Engine& e = *loop->engine;
    if (e.quit_requested() || (loop->keep_going && !loop->keep_going())) {
        emscripten_cancel_main_loop();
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

int Engine::run(std::function<bool()> keep_going, std::function<int()> exit_code) {
    // Lives as long as the page: the loop outlasts this call's frame.
    auto* loop = new Loop{this, std::move(keep_going), std::move(exit_code)};
    int fps = opts_.frame_rate_cap > 0 ? int(opts_.frame_rate_cap + 0.5f) : 0;  // 0: every display refresh
    emscripten_set_main_loop_arg(frame, loop, fps, /*simulate_infinite_loop=*/1);
    return 0;  // not reached: the loop above unwinds this call
}
