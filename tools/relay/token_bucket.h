// A token bucket: `rate` tokens a second up to `burst`; take() spends them or says no.
#pragma once
#include <algorithm>
#include <chrono>

namespace relay {

using Clock = std::chrono::steady_clock;

class TokenBucket {
public:
    TokenBucket() = default;
    TokenBucket(double rate, double burst, Clock::time_point now)
        : rate_(rate), burst_(burst), tokens_(burst), at_(now) {}

    bool take(double n, Clock::time_point now) {
        refill(now);
        if (tokens_ < n) return false;
        tokens_ -= n;
        return true;
    }
    // The rate and burst change (a host's grow with its players); tokens already earned stay.
    void set_rate(double rate, double burst, Clock::time_point now) {
        refill(now);
        rate_ = rate;
        burst_ = burst;
        tokens_ = std::min(tokens_, burst_);
    }
    bool full(Clock::time_point now) {
        refill(now);
        return tokens_ >= burst_;
    }

private:
    void refill(Clock::time_point now) {
        if (now <= at_) return;
        tokens_ = std::min(burst_, tokens_ + rate_ * std::chrono::duration<double>(now - at_).count());
        at_ = now;
    }
    double rate_ = 0, burst_ = 0, tokens_ = 0;
    Clock::time_point at_{};
};

}  // namespace relay
