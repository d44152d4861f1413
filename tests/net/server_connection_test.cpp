// What the server keeps per client to bound what a client can cost: the calls held while it
// loads and its message allowance.
#include "platform/net/server_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(HeldCalls, KeepTheirOrderAndStopAtEitherBound) {
    struct Case {
        const char* what;
        size_t call_bytes;
        size_t held;  // how many of a flood of such calls are kept
    } cases[] = {
        {"small calls stop at the count", 4, net::HeldCalls::kMaxCalls},
        {"large calls stop at the bytes", 1000, net::HeldCalls::kMaxBytes / 1000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        net::HeldCalls calls;
        size_t kept = 0;
        for (size_t i = 0; i < net::HeldCalls::kMaxCalls + 100; ++i) {
            std::vector<uint8_t> call(c.call_bytes, uint8_t(i));
            kept += calls.hold(call);
        }
        EXPECT_EQ(kept, c.held);
        auto taken = calls.take();
        ASSERT_EQ(taken.size(), c.held);
        for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i][0], uint8_t(i));
        // Taking them frees the room for the next scene's.
        EXPECT_EQ(calls.size(), 0u);
        EXPECT_TRUE(calls.hold(std::vector<uint8_t>(c.call_bytes)));
    }
}

TEST(MessageAllowance, ABurstOfTwoSecondsThenTheRate) {
    net::MessageAllowance a;
    auto t = PeerLog::Clock::time_point{} + 1000s;
    const double rate = 100;
    a.start(t, rate);
    int burst = 0;
    while (burst < 1000 && a.take(t, rate)) ++burst;
    EXPECT_EQ(burst, 200);
    // A tenth of a second later, a tenth of the rate is back.
    t += 100ms;
    int later = 0;
    while (later < 1000 && a.take(t, rate)) ++later;
    EXPECT_EQ(later, 10);
    // A long silence refills no more than the burst.
    t += 60s;
    int after_silence = 0;
    while (after_silence < 1000 && a.take(t, rate)) ++after_silence;
    EXPECT_EQ(after_silence, 200);
}

}  // namespace
