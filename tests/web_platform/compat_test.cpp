// The browser build's stand-ins for what its C++ library lacks read and write numbers the way
// the standard's do. Built and run only by the web build (under node).
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

namespace {

struct ReadCase {
    const char* text;
    std::errc ec;
    size_t used;  // characters taken
    double value;
};

TEST(WebCompat, ReadsDoublesLikeFromChars) {
    const double inf = INFINITY;
    const ReadCase cases[] = {
        {"12.5", std::errc(), 4, 12.5},
        {"-0.25", std::errc(), 5, -0.25},
        {"1e3x", std::errc(), 3, 1000},
        {"inf", std::errc(), 3, inf},
        {"0x10", std::errc(), 1, 0},  // no hex prefix: the 0 alone
        {"+1", std::errc::invalid_argument, 0, 0},
        {" 1", std::errc::invalid_argument, 0, 0},
        {"", std::errc::invalid_argument, 0, 0},
        {"-", std::errc::invalid_argument, 0, 0},
        {"abc", std::errc::invalid_argument, 0, 0},
        {"1e999", std::errc::result_out_of_range, 5, 0},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        double v = -7;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
        EXPECT_EQ(ec, c.ec) << c.text;
        EXPECT_EQ(size_t(ptr - text.data()), c.used) << c.text;
        if (c.ec == std::errc()) EXPECT_EQ(v, c.value) << c.text;
        else EXPECT_EQ(v, -7) << c.text << " changed the value";
    }
}

TEST(WebCompat, ReadsOnlyWithinTheRange) {
    std::string text = "123456";
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + 3, v);
    EXPECT_EQ(ec, std::errc());
    EXPECT_EQ(v, 123);
    EXPECT_EQ(ptr, text.data() + 3);
    float f = 0;
    std::string big = "1e39";
    EXPECT_EQ(std::from_chars(big.data(), big.data() + big.size(), f).ec, std::errc::result_out_of_range);
}

TEST(WebCompat, WritesTheShortestFloatThatReadsBack) {
    for (float f : {0.1f, 1.0f / 3.0f, 16777216.0f, -2.5e-8f, 3.4028235e38f, 1.0f, 0.0f}) {
        char buf[64];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, f);
        ASSERT_EQ(ec, std::errc());
        std::string text(buf, ptr);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), f) << text;
        // One digit fewer no longer reads back (or there is only one).
        char shorter[64];
        int digits = 0;  // significant ones: from the first that is not 0
        for (char c : text.substr(0, text.find_first_of("eE")))
            if ((c >= '1' && c <= '9') || (c == '0' && digits > 0)) ++digits;
        if (digits > 1) {
            std::snprintf(shorter, sizeof shorter, "%.*g", digits - 1, double(f));
            EXPECT_NE(std::strtof(shorter, nullptr), f) << text << " is not the shortest";
        }
    }
    char tiny[3];
    EXPECT_EQ(std::to_chars(tiny, tiny + sizeof tiny, 0.125f).ec, std::errc::value_too_large);
}

TEST(WebCompat, BitCastKeepsTheBits) {
    EXPECT_EQ(std::bit_cast<uint32_t>(1.0f), 0x3F800000u);
    EXPECT_EQ(std::bit_cast<float>(0xC0000000u), -2.0f);
}

}  // namespace
