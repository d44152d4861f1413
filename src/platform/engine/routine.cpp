/*
 * Resumes a coroutine at most once a call; tick first checks the wait its last suspension stored.
 */
#include "platform/engine/routine.h"

void Routine::begin() {
    if (h_ && !h_.done()) h_.resume();
}

void Routine::tick(float dt) {
    if (!h_ || h_.done()) return;
    auto& p = h_.promise();
    if (p.wait_frame) {
        p.wait_frame = false;
        h_.resume();
        return;
    }
    p.wait_left -= dt;
    if (p.wait_left <= 0) h_.resume();
}
