#include "rate_limiter.h"

#include <algorithm>

namespace mm {

bool RateLimiter::would_allow(const std::string& key) {
    if (rate_ <= 0) return true;
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) return buckets_.size() < kMaxAddresses || burst_ >= 1;
    const Bucket& b = it->second;
    return std::min(burst_, b.tokens + rate_ * std::chrono::duration<double>(now - b.last).count()) >= 1;
}

bool RateLimiter::allow(const std::string& key) {
    if (rate_ <= 0) return true;
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= kMaxAddresses) forget_idle(now);
        if (buckets_.size() >= kMaxAddresses) return false;  // a flood from many addresses at once
        it = buckets_.emplace(key, Bucket{burst_, now}).first;
    }
    Bucket& b = it->second;
    b.tokens = std::min(burst_, b.tokens + rate_ * std::chrono::duration<double>(now - b.last).count());
    b.last = now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
}

void RateLimiter::forget_idle(Clock::time_point now) {
    std::erase_if(buckets_, [&](const auto& kv) {
        const Bucket& b = kv.second;
        // A bucket that would be full by now equals a new one, so dropping it changes no answer.
        return b.tokens + rate_ * std::chrono::duration<double>(now - b.last).count() >= burst_;
    });
}

}  // namespace mm
