// How many device pixels the 3D view draws to a CSS pixel in a page: the screen's own ratio,
// at most 2 (past that a phone's CPU renderer spends its frames on pixels no eye sees), and
// lowered a step when frames run long, raised a step when they have been fast a while. Under
// one device pixel per CSS pixel the interface's text would blur: the step below that one
// leaves out the shadows instead (their map is most of what a CPU renderer draws).
#pragma once

class RenderScale {
public:
    static constexpr float kMost = 2.0f;      // device pixels per CSS pixel
    static constexpr float kLeast = 1.0f;
    static constexpr float kStep = 0.25f;
    static constexpr float kSlowMs = 22.0f;   // a frame slower than this (under 45 a second) is long
    static constexpr float kFastMs = 18.0f;   // one faster than this (over 55 a second) is fast
    static constexpr float kWindow = 0.5f;      // seconds of frames judged by their mean
    static constexpr float kLowerAfter = 1.0f;  // seconds of long frames before a step down
    static constexpr float kRaiseAfter = 5.0f;  // seconds of fast frames before a step up
    static constexpr float kLongestWait = 60.0f;  // ... doubled each time a step up fails at once

    // `device_ratio`: the screen's device pixels per CSS pixel.
    explicit RenderScale(float device_ratio);

    float value() const { return value_; }
    float ceiling() const { return ceiling_; }
    bool shadows() const { return shadows_; }
    // One frame that took `ms` milliseconds. True when the scale changed.
    bool frame(float ms);

private:
    float ceiling_;
    float value_;
    bool shadows_ = true;
    float window_s_ = 0;                 // the window so far: its seconds and frames
    int window_frames_ = 0;
    float slow_for_ = 0, fast_for_ = 0;  // seconds of windows in a row
    float raise_after_ = kRaiseAfter;
    float since_raise_ = 1e9f;  // seconds
};
