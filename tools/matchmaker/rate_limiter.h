// Events allowed per key (a client address, a room): a bucket per key that refills at the
// allowed rate and holds a burst, so a game's burst at start-up passes and a flood does not.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace mm {

class RateLimiter {
public:
    // per_second: events per second per key, bursts of two seconds' worth; 0 lets everything through.
    explicit RateLimiter(double per_second) : RateLimiter(per_second, 2.0 * per_second) {}
    RateLimiter(double per_second, double burst) : rate_(per_second), burst_(burst) {}
    bool allow(const std::string& key);
    // Whether one more event would be allowed now, taking nothing.
    bool would_allow(const std::string& key);

private:
    using Clock = std::chrono::steady_clock;
    struct Bucket {
        double tokens = 0;
        Clock::time_point last;
    };
    // Addresses remembered at most; idle ones (their bucket full again) are forgotten first.
    static constexpr size_t kMaxAddresses = 65536;
    void forget_idle(Clock::time_point now);

    const double rate_, burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace mm
