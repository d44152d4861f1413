#include "platform/render/render_scale.h"

#include <algorithm>

RenderScale::RenderScale(float device_ratio)
    : ceiling_(std::clamp(device_ratio, 0.5f, kMost)), value_(ceiling_) {}

bool RenderScale::frame(float ms) {
    if (!(ms > 0)) return false;
    // A frame longer than a quarter second is a stall (a tab switch, a load), not the drawing.
    if (ms > 250) return false;
    // Judged by the mean of a window, not frame by frame: a browser whose renderer runs behind
    // hands out short and long frames in turn, and every short one would start the count again.
    window_s_ += ms / 1000.f;
    ++window_frames_;
    if (window_s_ < kWindow) return false;
    float s = window_s_, mean_ms = 1000.f * window_s_ / float(window_frames_);
    window_s_ = 0;
    window_frames_ = 0;
    since_raise_ += s;
    if (mean_ms > kSlowMs) {
        slow_for_ += s;
        fast_for_ = 0;
    } else if (mean_ms < kFastMs) {
        fast_for_ += s;
        slow_for_ = 0;
    } else {
        slow_for_ = fast_for_ = 0;
    }
    float floor = std::min(kLeast, ceiling_);
    if (slow_for_ >= kLowerAfter && (value_ > floor || shadows_)) {
        if (value_ > floor) value_ = std::max(floor, value_ - kStep);
        else shadows_ = false;
        slow_for_ = 0;
        // The step up just made was one too many: wait longer before the next try.
        if (since_raise_ < 3 * kLowerAfter) raise_after_ = std::min(kLongestWait, raise_after_ * 2);
        return true;
    }
    if (fast_for_ >= raise_after_ && (value_ < ceiling_ || !shadows_)) {
        if (!shadows_) shadows_ = true;
        else value_ = std::min(ceiling_, value_ + kStep);
        fast_for_ = 0;
        since_raise_ = 0;
        return true;
    }
    return false;
}
