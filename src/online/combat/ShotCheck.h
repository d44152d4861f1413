// The server's bookkeeping of one shooter, so that a client cannot claim more than it
// could have done: shots come no faster than the shooter's cadence (with a little slack
// for network jitter), and every hit report must answer a shot the server saw and that has
// not been reported yet. Times are the server's own clock, in seconds.
#pragma once

class ShotCheck {
public:
    static constexpr float kBurst = 3;            // shots that may arrive bunched together
    static constexpr double kReportWindow = 2.0;  // seconds a shot waits for its report
    static constexpr float kShortestInterval = 1.0f / 120.0f;

    // A shot (bullet spawn or server ray) at `now`, for a shooter that fires every
    // `interval` seconds. False when it comes too fast; it is then not counted.
    bool shot(double now, float interval);
    // A hit report at `now`: true when it answers a shot still waiting for its report.
    bool report(double now);

private:
    float credit_ = kBurst;
    double last_ = -1e9;
    int unreported_ = 0;
    double last_shot_ = -1e9;
};
