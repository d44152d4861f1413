#include "platform/render/render_scale.h"

#include <algorithm>

RenderScale::RenderScale(float device_ratio)
    : ceiling_(std::clamp(device_ratio, 0.5f, kMost)), value_(ceiling_) {}

bool RenderScale::frame(float ms) {
    if (!(ms > 0)) return false;
    // A frame longer than a quarter second is a stall (a tab switch, a load), not the drawing.
    if (ms > 250) return false;
    float s = ms / 1000.f;
    since_raise_ += s;
    if (ms > kSlowMs) {
        slow_for_ += s;
        fast_for_ = 0;
    } else if (ms < kFastMs) {
        fast_for_ += s;
        slow_for_ = 0;
    } else {
        slow_for_ = fast_for_ = 0;
    }
    float floor = std::min(kLeast, ceiling_);
    if (slow_for_ >= kLowerAfter && value_ > floor) {
        value_ = std::max(floor, value_ - kStep);
        slow_for_ = 0;
        // The step up just made was one too many: wait longer before the next try.
        if (since_raise_ < 3 * kLowerAfter) raise_after_ = std::min(kLongestWait, raise_after_ * 2);
        return true;
    }
    if (fast_for_ >= raise_after_ && value_ < ceiling_) {
        value_ = std::min(ceiling_, value_ + kStep);
        fast_for_ = 0;
        since_raise_ = 0;
        return true;
    }
    return false;
}
