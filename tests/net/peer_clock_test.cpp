// A peer's clock stamped on its transforms as the low 16 bits of its milliseconds: placed
// on this clock without a jump across the wrap, late and early stamps in their order.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/net/peer_clock.h"

namespace {

// The peer's clock runs 1000 s ahead of ours; each stamp arrives 50 ms after it was made,
// or up to 30 ms more (the least delayed one sets the mapping, which may creep a little).
uint32_t low_ms(double t) { return uint32_t(int64_t(t * 1000.0 + 0.5)) & 0xFFFF; }

TEST(PeerClock, StampsOfSixteenBitsFollowTheClockAcrossItsWrap) {
    struct Case {
        const char* name;
        double first;  // the peer's clock at the first stamp, seconds
    } cases[] = {
        {"far from a wrap", 1010.0},
        {"a wrap between two stamps", 65.536 * 16 - 0.03},  // the next stamp is past it
        {"a wrap just before the first", 65.536 * 16 + 0.001},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        net::PeerClock clock;
        double base = clock.map_ms(low_ms(c.first), c.first - 1000.0 + 0.05);
        // Then 3 s of stamps 50 ms apart, each late by 50 to 80 ms; and one that came 130 ms
        // late, after a newer one.
        for (int i = 1; i <= 60; ++i) {
            double sent = c.first + 0.05 * i;
            double delay = 0.05 + 0.01 * (i % 4);
            double at = clock.map_ms(low_ms(sent), sent - 1000.0 + delay);
            EXPECT_NEAR(at - base, 0.05 * i, 0.005) << "stamp " << i;
        }
        double late_sent = c.first + 0.05 * 58;
        double late = clock.map_ms(low_ms(late_sent), c.first + 0.05 * 60 - 1000.0 + 0.13);
        EXPECT_NEAR(late - base, 0.05 * 58, 0.005) << "a late stamp keeps its place";
    }
}

}  // namespace
