#include "platform/render/render_scale.h"

#include <gtest/gtest.h>

namespace {

// Feeds `seconds` of frames of `ms` each; returns how many times the scale changed.
int run(RenderScale& r, float ms, float seconds) {
    int changes = 0;
    for (float t = 0; t < seconds; t += ms / 1000.f) changes += r.frame(ms);
    return changes;
}

}  // namespace

TEST(RenderScale, StartsAtTheScreensRatioHeldAtTwo) {
    for (auto [ratio, want] : {std::pair{1.f, 1.f}, {2.f, 2.f}, {2.625f, 2.f}, {3.f, 2.f}, {1.5f, 1.5f}}) {
        EXPECT_FLOAT_EQ(RenderScale(ratio).value(), want) << ratio;
    }
}

// Long frames lower it a step a second down to one device pixel per CSS pixel; fast ones raise
// it a step after five seconds up to where it began; a raise undone at once waits twice as long.
TEST(RenderScale, LowersOnLongFramesAndRaisesOnFastOnesWithBackOff) {
    RenderScale r(3);
    EXPECT_EQ(run(r, 16.7f, 30), 0) << "fast frames at the ceiling change nothing";
    EXPECT_EQ(run(r, 40, 1.05f), 1);
    EXPECT_FLOAT_EQ(r.value(), 1.75f);
    run(r, 40, 10);
    EXPECT_FLOAT_EQ(r.value(), 1.0f) << "never under one device pixel per CSS pixel";
    EXPECT_EQ(run(r, 20, 20), 0) << "frames neither long nor fast change nothing";
    EXPECT_EQ(run(r, 16.7f, 5.1f), 1);
    EXPECT_FLOAT_EQ(r.value(), 1.25f);
    EXPECT_EQ(run(r, 40, 1.05f), 1) << "too slow again at once";
    EXPECT_FLOAT_EQ(r.value(), 1.0f);
    EXPECT_EQ(run(r, 16.7f, 9), 0) << "the next step up waits ten seconds now";
    EXPECT_EQ(run(r, 16.7f, 1.2f), 1);
    EXPECT_EQ(run(r, 1000, 5), 0) << "stalls of a second are not drawing time";
}
