// ENet's clock, the same in both builds (the desktop's ENet keeps its own under another name,
// cmake/enet.cmake).
//
// ENet judges a peer gone by how long what it sent has gone unanswered, and it judges at the
// start of a service, before it reads what has arrived. A process that stood still for
// seconds (a page in a hidden tab, a busy machine, a long scene load) would wake to find
// every peer silent for all that time and drop them, though their answers wait to be read.
// So the clock ENet reads counts only the time this process was running ENet: of a longer
// gap between two readings, only kLongestCountedGap counts. A peer that has really gone quiet
// still times out, after its timeout of running time; the far end judges by its own clock.
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// Half the shortest timeout a peer is given (limit_peer: one second at the least, with a
// first judgement at half of it), so that no single stall can time a peer out.
constexpr Clock::duration kLongestCountedGap = std::chrono::milliseconds(250);
// ENet takes a time of 0 for "never".
constexpr Clock::duration kStart = std::chrono::seconds(1);

struct RunningClock {
    std::mutex lock;  // tests service ENet hosts on threads of their own
    bool started = false;
    Clock::time_point last_reading{};
    Clock::duration running = kStart;

    Clock::duration read() {
        auto now = Clock::now();
        if (started) running += std::clamp<Clock::duration>(now - last_reading, Clock::duration::zero(), kLongestCountedGap);
        started = true;
        last_reading = now;
        return running;
    }
};

RunningClock& running_clock() {
    static RunningClock c;
    return c;
}

}  // namespace

extern "C" {

enet_uint32 enet_time_get(void) {
    auto& c = running_clock();
    std::lock_guard guard(c.lock);
    return enet_uint32(std::chrono::duration_cast<std::chrono::milliseconds>(c.read()).count());
}

void enet_time_set(enet_uint32 ms) {
    auto& c = running_clock();
    std::lock_guard guard(c.lock);
    c.read();
    c.running = std::chrono::milliseconds(ms);
}

}  // extern "C"
