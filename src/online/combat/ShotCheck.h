// The server's bookkeeping of one shooter, so that a client cannot claim more than it
// could have done: shots come no faster than the shooter's cadence (with a little slack
// for network jitter), each takes a shell from the server's own copy of the magazine, which
// refills by the client's rules, and every hit report must answer a shot the server saw and
// that has not been reported yet. Times are the server's own clock, in seconds.
#pragma once
#include <limits>

class ShotCheck {
public:
    static constexpr float kBurst = 3;            // shots that may arrive bunched together
    static constexpr double kReportWindow = 2.0;  // seconds a shot waits for its report
    static constexpr float kShortestInterval = 1.0f / 120.0f;
    // Seconds by which a shot may arrive earlier, against the shot that emptied the magazine,
    // than it left the client: a shot held up on the way makes the next one look early.
    static constexpr double kArrivalJitter = 0.25;
    static constexpr double kNoManualReload = std::numeric_limits<double>::infinity();

    // What the client's magazine does, in the shooter's own settings.
    struct Rules {
        float fulltime = 0;      // seconds between two shots
        float totalBullets = 1;  // shells in a full magazine
        float timeToReload = 0;  // seconds of the automatic reload, from the shot that emptied it
        // Seconds of a manual reload, which refills the magazine whenever the player asks;
        // one at a time, so refills come no closer together than this.
        double manualReload = kNoManualReload;
    };
    enum class Shot { Taken, TooFast, NoShell };

    // The shooter started (a full magazine) at `now`.
    void start(double now);
    // A shot (bullet spawn or server ray) at `now`. Counted only when taken.
    Shot shot(double now, const Rules& rules);
    // The cadence alone, for a shooter whose magazine the server does not keep.
    bool shot(double now, float interval) { return shot(now, Rules{interval, 1e9f, 0}) == Shot::Taken; }
    // A hit report at `now`: true when it answers a shot still waiting for its report.
    bool report(double now);

private:
    bool has_shell(double now, const Rules& rules);

    float credit_ = kBurst;
    double last_ = -1e9;
    int unreported_ = 0;
    double last_shot_ = -1e9;
    bool started_ = false;
    float shells_ = 0;
    double emptied_at_ = 0;   // the shot that took the last shell
    double refilled_at_ = 0;  // the earliest the client's magazine could have been full last
    double first_shot_ = -1e9;  // the first shot from the magazine since
};
