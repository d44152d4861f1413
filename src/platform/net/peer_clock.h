// Maps a peer's network clock onto this one's, for the times stamped on its transforms. The
// smallest difference seen belongs to the least delayed update; it may creep up slowly so
// that clock drift and a changed route are followed, and a smaller one is taken at once.
#pragma once
#include <cmath>
#include <cstdint>

namespace net {

class PeerClock {
public:
    // The same for a time that came as its milliseconds' low 16 bits (a minute's worth): it
    // is taken as the one of its kind nearest to when the peer's clock should stand now.
    double map_ms(uint32_t low_ms, double local_now) {
        constexpr double kWrap = 65.536;  // seconds
        double t = double(low_ms & 0xFFFF) / 1000.0;
        if (known_) {
            double expected = local_now - offset_;
            t += kWrap * std::round((expected - t) / kWrap);
        }
        return map(t, local_now);
    }
    // The local time at which the peer's `sender_time` is taken to have been, given that the
    // update arrived at `local_now` (both in seconds).
    double map(double sender_time, double local_now) {
        double d = local_now - sender_time;
        if (!known_ || d < offset_) {
            offset_ = d;
            known_ = true;
        } else {
            double creep = 0.02 * (local_now - last_);  // 20 ms a second at most
            offset_ += d - offset_ < creep ? d - offset_ : creep;
        }
        last_ = local_now;
        return sender_time + offset_;
    }
    void reset() { known_ = false; }

private:
    bool known_ = false;
    double offset_ = 0;
    double last_ = 0;
};

}  // namespace net
