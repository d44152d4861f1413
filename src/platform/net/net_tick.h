// The network tick: the moments at which a session sends its transforms and state, together,
// as one datagram per peer where they fit, so that a peer pays the transport's headers once a
// tick, not once a frame.
#pragma once
#include <algorithm>

namespace net {

class NetTick {
public:
    // Adds a frame's unscaled time; true when a tick falls in it, with the time since the
    // last tick in `since`. `rate` is in ticks a second, 5 to 60.
    bool advance(float dt, float rate, float& since) {
        float period = 1.0f / std::clamp(rate, 5.0f, 60.0f);
        clock_ += dt;
        since_ += dt;
        if (clock_ + 1e-6f < period) return false;
        clock_ = std::min(clock_ - period, period);  // a long frame does not bunch ticks up
        since = since_;
        since_ = 0;
        return true;
    }
    // After a frame that did not tick: whether the next one, as long as this, will.
    bool due_next(float dt, float rate) const { return clock_ + dt + 1e-6f >= 1.0f / std::clamp(rate, 5.0f, 60.0f); }

private:
    float clock_ = 1e9f;  // the first frame ticks
    float since_ = 0;
};

}  // namespace net
