// The frame loop on the desktop: the program's own loop, held to the frame-rate cap by
// sleeping. The browser's is src/platform/web/main_loop.cpp.
#include <chrono>
#include <thread>

#include "platform/engine/engine.h"

int Engine::run(std::function<bool()> keep_going, std::function<int()> exit_code) {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (!quit_) {
        if (keep_going && !keep_going()) break;
        step_frame();
        if (opts_.frame_rate_cap > 0) {
            next +=
                std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / opts_.frame_rate_cap));
            auto now = clock::now();
            if (next > now) std::this_thread::sleep_until(next);
            else next = now;  // running late: do not try to catch up
        }
    }
    return exit_code ? exit_code() : 0;
}
