// Requests allowed per client address: a bucket per address that refills at the allowed rate
// and holds two seconds' worth, so a game's burst at start-up passes and a flood does not.
#pragma once
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace mm {

class RateLimiter {
public:
    // per_second: requests per second per address; 0 lets everything through.
    explicit RateLimiter(int per_second) : rate_(per_second), burst_(2.0 * per_second) {}
    bool allow(const std::string& address);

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
