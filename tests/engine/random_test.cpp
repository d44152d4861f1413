// One seed draws the same numbers on every build: the desktop's and the page's C++ libraries
// make different numbers of the same generator words through their own distributions, so a
// seeded battle would play differently in the page. These values are the generator's words
// through our arithmetic alone.
#include <gtest/gtest.h>

#include "engine_fixture.h"

namespace {

using RandomDraws = EngineTest;

TEST_F(RandomDraws, OneSeedGivesTheseNumbersOnEveryBuild) {
    start();
    eng->seed(7);
    std::vector<std::string> drawn;
    for (int i = 0; i < 3; ++i) {
        drawn.push_back(std::to_string(eng->random_value()));
        drawn.push_back(std::to_string(eng->random_range(0, 3)));
        drawn.push_back(std::to_string(eng->random_range(-5, 1000000)));
        drawn.push_back(std::to_string(eng->random_range(-2.0f, 2.0f)));
    }
    std::string all;
    for (auto& d : drawn) all += d + " ";
    // The same as the generator's standard words (std::mt19937 is defined to the bit) put
    // through this arithmetic by a separate program.
    EXPECT_EQ(all, "0.076308 0 779917 -0.724111 0.438409 2 723463 -0.177660 0.977989 0 538493 -0.944517 ");
}

TEST_F(RandomDraws, DrawsStayInTheirRanges) {
    start();
    eng->seed(11);
    for (int i = 0; i < 20000; ++i) {
        float v = eng->random_value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        int k = eng->random_range(-3, 4);
        ASSERT_GE(k, -3);
        ASSERT_LT(k, 4);
        float f = eng->random_range(2.5f, 3.0f);
        ASSERT_GE(f, 2.5f);
        ASSERT_LE(f, 3.0f);
    }
    EXPECT_EQ(eng->random_range(5, 5), 5);  // an empty range gives its start
    EXPECT_LT(eng->random_range(INT32_MIN, INT32_MAX), INT32_MAX);  // the widest span does not overflow
}

}  // namespace
