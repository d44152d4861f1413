// Where a frame's time goes on the thread that runs it, summed over the run: physics, the
// game's own logic, drawing the 3D view, drawing the interface, handing the frame over. The
// frame-time overlay (F3) shows the last whole frame's; a page's measurements read the sums (tb_frame_phases) to tell a slow
// renderer from a slow simulation.
#pragma once
#include <chrono>
#include <cstdint>

namespace frame_phases {

enum Phase { Physics, Logic, Scene, Interface, Present, kPhaseCount };
inline constexpr const char* kNames[kPhaseCount] = {"physics", "logic", "scene", "interface", "present"};

struct Totals {
    uint64_t frames = 0;
    double ms[kPhaseCount] = {};    // summed over every frame, milliseconds
    double last[kPhaseCount] = {};      // this frame's so far
    double previous[kPhaseCount] = {};  // the last whole frame's
};

Totals& totals();

// Times its own life into one phase.
class Timer {
public:
    explicit Timer(Phase p) : phase_(p), start_(std::chrono::steady_clock::now()) {}
    ~Timer() {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
        totals().ms[phase_] += ms;
        totals().last[phase_] += ms;
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    Phase phase_;
    std::chrono::steady_clock::time_point start_;
};

// A new frame begins: this frame's figures become the last whole frame's.
inline void next_frame() {
    Totals& t = totals();
    ++t.frames;
    for (int i = 0; i < kPhaseCount; ++i) {
        t.previous[i] = t.last[i];
        t.last[i] = 0;
    }
}

}  // namespace frame_phases
