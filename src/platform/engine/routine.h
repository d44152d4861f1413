// Timed routines as C++20 coroutines.
//
//   Routine Reload::Load() {
//       playershoot::isReloading = true;
//       co_await wait_seconds(2.0f);        // scaled game time: frozen at time scale 0
//       playershoot::isReloading = false;
//   }
//   ... start_routine(Load());
//
// A routine runs until its first wait when started, then is resumed by the frame loop
// after the updates. It is destroyed with the object that started it.
#pragma once
#include <coroutine>
#include <exception>
#include <utility>

class Routine {
public:
    struct promise_type {
        float wait_left = 0;  // seconds of scaled time still to wait
        bool wait_frame = false;
        Routine get_return_object() { return Routine(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    bool valid() const { return bool(h_); }
    bool finished() const { return !h_ || h_.done(); }
    // Advances by one frame of `dt` scaled seconds; resumes the body when its wait is over.
    void tick(float dt);
    // Runs the body up to its first wait.
    void begin();

private:
    void reset() {
        if (h_) {
            h_.destroy();
            h_ = {};
        }
    }
    Handle h_{};
};

struct WaitSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait_left = seconds;
        h.promise().wait_frame = false;
    }
    void await_resume() const noexcept {}
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept {
        h.promise().wait_left = 0;
        h.promise().wait_frame = true;
    }
    void await_resume() const noexcept {}
};

inline WaitSeconds wait_seconds(float s) { return WaitSeconds{s}; }
inline NextFrame next_frame() { return NextFrame{}; }
