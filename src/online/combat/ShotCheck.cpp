#include "online/combat/ShotCheck.h"

#include <algorithm>

void ShotCheck::start(double now) {
    started_ = true;
    shells_ = 0;  // filled by the first shot's rules
    emptied_at_ = -1e9;
    refilled_at_ = now;
    first_shot_ = -1e9;
}

bool ShotCheck::has_shell(double now, const Rules& rules) {
    if (!started_) start(now);
    if (shells_ > 0) return true;
    // Empty here: the client's magazine is full again at the earliest of its automatic
    // reload and a manual one, which refills only what was spent after the first shot of
    // the magazine. Counted from the earliest moment, not from now, so that an honest client
    // never waits on the server's bookkeeping.
    double full_at =
        std::min(emptied_at_ + rules.timeToReload, std::max(refilled_at_ + rules.manualReload, first_shot_));
    if (emptied_at_ < -1e8) full_at = refilled_at_;  // the magazine of the start
    if (now + kArrivalJitter < full_at) return false;
    shells_ = std::max(rules.totalBullets, 1.0f);
    refilled_at_ = std::min(full_at, now);
    first_shot_ = -1e9;
    return true;
}

ShotCheck::Shot ShotCheck::shot(double now, const Rules& rules) {
    float interval = std::max(rules.fulltime, kShortestInterval);
    float credit = std::min(kBurst, credit_ + float((now - last_) / interval));
    if (credit < 1) {
        credit_ = credit;
        last_ = now;
        return Shot::TooFast;
    }
    if (!has_shell(now, rules)) return Shot::NoShell;
    credit_ = credit - 1;
    last_ = now;
    if (first_shot_ < -1e8) first_shot_ = now;
    shells_ -= 1;
    if (shells_ <= 0) emptied_at_ = now;
    if (now - last_shot_ > kReportWindow) unreported_ = 0;  // those shots missed
    unreported_ = std::min(unreported_ + 1, int(kBurst));
    last_shot_ = now;
    return Shot::Taken;
}

bool ShotCheck::report(double now) {
    if (now - last_shot_ > kReportWindow) unreported_ = 0;
    if (unreported_ <= 0) return false;
    --unreported_;
    return true;
}
