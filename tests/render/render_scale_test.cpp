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

// Long frames lower it a step a second down to one device pixel per CSS pixel, then leave out
// the shadows; fast ones bring the shadows back after five seconds, then raise it a step at a
// time up to where it began; a raise undone at once waits twice as long.
TEST(RenderScale, LowersOnLongFramesAndRaisesOnFastOnesWithBackOff) {
    RenderScale r(3);
    EXPECT_EQ(run(r, 16.7f, 30), 0) << "fast frames at the ceiling change nothing";
    EXPECT_EQ(run(r, 40, 1.2f), 1) << "a step down a second after frames run long (half-second windows)";
    EXPECT_FLOAT_EQ(r.value(), 1.75f);
    EXPECT_TRUE(r.shadows());
    EXPECT_EQ(run(r, 40, 10), 4);
    EXPECT_FLOAT_EQ(r.value(), 1.0f) << "never under one device pixel per CSS pixel";
    EXPECT_FALSE(r.shadows()) << "the step below that leaves out the shadows";
    EXPECT_EQ(run(r, 40, 10), 0) << "nothing left to leave out";
    EXPECT_EQ(run(r, 20, 20), 0) << "frames neither long nor fast change nothing";
    EXPECT_EQ(run(r, 16.7f, 5.6f), 1);
    EXPECT_TRUE(r.shadows()) << "the shadows come back first";
    EXPECT_FLOAT_EQ(r.value(), 1.0f);
    EXPECT_EQ(run(r, 40, 1.2f), 1) << "too slow again at once";
    EXPECT_FALSE(r.shadows());
    EXPECT_EQ(run(r, 16.7f, 9), 0) << "the next step up waits ten seconds now";
    EXPECT_EQ(run(r, 16.7f, 1.6f), 1);
    EXPECT_TRUE(r.shadows());
    EXPECT_EQ(run(r, 16.7f, 10.6f), 1);
    EXPECT_FLOAT_EQ(r.value(), 1.25f) << "then the pixels";
    EXPECT_EQ(run(r, 1000, 5), 0) << "stalls of a second are not drawing time";
}

// A renderer that runs behind gives short frames between long ones: their mean is what counts.
TEST(RenderScale, ShortFramesBetweenLongOnesStillLowerIt) {
    RenderScale r(3);
    int changes = 0;
    for (int i = 0; i < 60; ++i) changes += r.frame(i % 2 ? 64 : 16);  // a mean of 40 ms, 2.4 s
    EXPECT_EQ(changes, 2);
    EXPECT_FLOAT_EQ(r.value(), 1.5f);
}
