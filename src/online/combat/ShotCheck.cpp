/*
 * Accepted shots spend a credit that refills with time and leave a count for hit reports to use
 * up.
 */
#include "online/combat/ShotCheck.h"

#include <algorithm>

bool ShotCheck::shot(double now, float interval) {
    interval = std::max(interval, kShortestInterval);
    // Refused calls keep their refill: at interval 0.5, 0.25 seconds add half a shot.
    credit_ = std::min(kBurst, credit_ + float((now - last_) / interval));
    last_ = now;
    if (credit_ < 1) return false;
    credit_ -= 1;
    if (now - last_shot_ > kReportWindow) unreported_ = 0;  // those shots missed
    unreported_ = std::min(unreported_ + 1, int(kBurst));
    last_shot_ = now;
    return true;
}

bool ShotCheck::report(double now) {
    if (now - last_shot_ > kReportWindow) unreported_ = 0;
    if (unreported_ <= 0) return false;
    --unreported_;
    return true;
}
