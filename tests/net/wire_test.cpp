// The field encodings: exact bytes, round trips, and the reader's refusal of bad input.
#include "platform/net/wire.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

namespace {

std::string hex(const NetWriter& w) { return net::to_hex(w.bytes()); }
// Reports malformed hex as a test failure, so a typing slip in a table is not taken for a fault of
// the reader.
std::vector<uint8_t> bytes(const std::string& h) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(net::from_hex(h, out)) << h;
    return out;
}

// The first byte picks the form. Up to F0 it is the value itself. F1 to F8 add one byte: F8 FF is
// 240 + 7 * 256 + 255 = 2287. F9 adds two bytes to a base of 2288, so F9 FF FF is 2288 + 65535 =
// 67823. FA and FB are followed by the plain value in three or four bytes, lowest first: F0 08 01
// is 0x0108F0 = 67824.
TEST(Wire, PackedIntegerBoundariesAreExact) {
    struct Case {
        uint32_t value;
        const char* hex;
    } cases[] = {
        {0, "00"},
        {240, "F0"},
        {241, "F1 01"},
        {2287, "F8 FF"},
        {2288, "F9 00 00"},
        {67823, "F9 FF FF"},
        {67824, "FA F0 08 01"},
        {16777215, "FA FF FF FF"},
        {16777216, "FB 00 00 00 01"},
        {0xFFFFFFFFu, "FB FF FF FF FF"},
    };
    for (auto& c : cases) {
        NetWriter w;
        w.write_packed(c.value);
        EXPECT_EQ(hex(w), c.hex) << c.value;
        // Both neighbours of every boundary read back as themselves.
        for (int64_t d = -1; d <= 1; ++d) {
            // Widened to 64 bits so that 0 - 1 and FFFFFFFF + 1 fall outside the range and are
            // skipped; in 32 bits they would wrap to valid values.
            int64_t v = int64_t(c.value) + d;
            if (v < 0 || v > 0xFFFFFFFFll) continue;
            NetWriter n;
            n.write_packed(uint32_t(v));
            NetReader r(n.bytes());
            EXPECT_EQ(r.read_packed(), uint32_t(v));
            // Also proves that the reader took every byte the writer produced.
            EXPECT_TRUE(r.finish()) << v << ": " << r.error();
        }
    }
}

TEST(Wire, EveryEncodingRoundTrips) {
    // Comparing the exact bytes as well as the value read back matters: a writer and reader that
    // were wrong in the same way would still round-trip. Signed integers go out as their unsigned
    // bit pattern in packed form, so -10 is FFFFFFF6 and takes five bytes, while 10 takes one.
    struct Case {
        const char* name;
        std::function<void(NetWriter&)> write;
        const char* hex;
        std::function<void(NetReader&)> check;
    };
    // 32767 bytes is the limit; the next test goes one byte over it.
    const std::string max_text(32767, 'x');
    Case cases[] = {
        {"16-bit", [](NetWriter& w) { w.write_u16(0x1234); }, "34 12",
         [](NetReader& r) { EXPECT_EQ(r.read_u16(), 0x1234); }},
        {"float 100", [](NetWriter& w) { w.write_float(100); }, "00 00 C8 42",
         [](NetReader& r) { EXPECT_EQ(r.read_float(), 100.0f); }},
        {"float -0.5", [](NetWriter& w) { w.write_float(-0.5f); }, "00 00 00 BF",
         [](NetReader& r) { EXPECT_EQ(r.read_float(), -0.5f); }},
        {"float nan keeps its bits", [](NetWriter& w) { w.write_float(std::nanf("")); }, "00 00 C0 7F",
         [](NetReader& r) { EXPECT_TRUE(std::isnan(r.read_float())); }},
        {"true", [](NetWriter& w) { w.write_bool(true); }, "01", [](NetReader& r) { EXPECT_TRUE(r.read_bool()); }},
        {"false", [](NetWriter& w) { w.write_bool(false); }, "00", [](NetReader& r) { EXPECT_FALSE(r.read_bool()); }},
        {"boolean byte 2 reads false", [](NetWriter& w) { w.write_byte(2); }, "02",
         [](NetReader& r) { EXPECT_FALSE(r.read_bool()); }},
        {"boolean byte FF reads false", [](NetWriter& w) { w.write_byte(0xFF); }, "FF",
         [](NetReader& r) { EXPECT_FALSE(r.read_bool()); }},
        {"text", [](NetWriter& w) { w.write_text("Player 2"); }, "08 00 50 6C 61 79 65 72 20 32",
         [](NetReader& r) { EXPECT_EQ(r.read_text(), "Player 2"); }},
        {"UTF-8 text counts bytes", [](NetWriter& w) { w.write_text("Zoë"); }, "04 00 5A 6F C3 AB",
         [](NetReader& r) { EXPECT_EQ(r.read_text(), "Zoë"); }},
        {"empty text", [](NetWriter& w) { w.write_text(""); }, "00 00",
         [](NetReader& r) { EXPECT_EQ(r.read_text(), ""); }},
        {"absent text", [](NetWriter& w) { w.write_text(static_cast<const char*>(nullptr)); }, "00 00",
         [](NetReader& r) { EXPECT_EQ(r.read_text(), ""); }},
        {"identity", [](NetWriter& w) { w.write_identity(3); }, "03",
         [](NetReader& r) { EXPECT_EQ(r.read_identity(), 3u); }},
        {"int32 10", [](NetWriter& w) { w.write_int32(10); }, "0A",
         [](NetReader& r) { EXPECT_EQ(r.read_int32(), 10); }},
        {"int32 -1 takes five bytes", [](NetWriter& w) { w.write_int32(-1); }, "FB FF FF FF FF",
         [](NetReader& r) { EXPECT_EQ(r.read_int32(), -1); }},
        {"int32 -10", [](NetWriter& w) { w.write_int32(-10); }, "FB F6 FF FF FF",
         [](NetReader& r) { EXPECT_EQ(r.read_int32(), -10); }},
        {"int32 min", [](NetWriter& w) { w.write_int32(INT_MIN); }, "FB 00 00 00 80",
         [](NetReader& r) { EXPECT_EQ(r.read_int32(), INT_MIN); }},
        {"int32 max", [](NetWriter& w) { w.write_int32(INT_MAX); }, "FB FF FF FF 7F",
         [](NetReader& r) { EXPECT_EQ(r.read_int32(), INT_MAX); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetWriter w;
        c.write(w);
        EXPECT_TRUE(w.ok());
        EXPECT_EQ(hex(w), c.hex);
        NetReader r(w.bytes());
        c.check(r);
        // Each check must consume the encoding completely, since leftover bytes would fail here.
        EXPECT_TRUE(r.finish()) << r.error();
    }
    // The longest allowed text goes through whole.
    NetWriter w;
    ASSERT_TRUE(w.write_text(max_text));
    NetReader r(w.bytes());
    EXPECT_EQ(r.read_text(), max_text);
    EXPECT_TRUE(r.finish());
}

TEST(Wire, TextOf32768BytesIsRefusedBothWays) {
    NetWriter w;
    // A byte written beforehand shows that the refusal leaves earlier output in place: the size
    // stays 1, with not even the text's count added.
    w.write_byte(0xAA);
    EXPECT_FALSE(w.write_text(std::string(32768, 'x')));
    EXPECT_FALSE(w.ok());
    EXPECT_NE(w.error().find("too long"), std::string::npos);
    EXPECT_EQ(w.size(), 1u);  // nothing of the text was written

    // A count of 32768 with every byte present is still refused by the reader.
    std::vector<uint8_t> b = {0x00, 0x80};
    // The count is stored lowest byte first, so 00 80 is 0x8000 = 32768. Resizing keeps those two
    // bytes and fills in the text behind them.
    b.resize(2 + 32768, 'x');
    NetReader r(b);
    EXPECT_EQ(r.read_text(), "");
    EXPECT_TRUE(r.failed());
    EXPECT_NE(r.error().find("too long"), std::string::npos);
}

// Covers three kinds of refusal: data that ends early, a text count that cannot be right, and
// bytes left over. "FF FF 41" is both over the limit and longer than the data, and has to report
// "too long", so the limit is checked before the remaining size.
TEST(Wire, ReaderRefusesWhatIsNotThere) {
    struct Case {
        const char* name;
        const char* hex;
        std::function<void(NetReader&)> read;
        const char* error_has;
    } cases[] = {
        {"empty 16-bit", "", [](NetReader& r) { r.read_u16(); }, "cut short"},
        {"half a 16-bit", "01", [](NetReader& r) { r.read_u16(); }, "cut short"},
        {"three bytes of a float", "00 00 C8", [](NetReader& r) { r.read_float(); }, "cut short"},
        {"two-byte packed cut", "F1", [](NetReader& r) { r.read_packed(); }, "cut short"},
        {"three-byte packed cut", "F9 00", [](NetReader& r) { r.read_packed(); }, "cut short"},
        {"four-byte packed cut", "FA 01 02", [](NetReader& r) { r.read_packed(); }, "cut short"},
        {"five-byte packed cut", "FB 01 02 03", [](NetReader& r) { r.read_packed(); }, "cut short"},
        {"boolean missing", "", [](NetReader& r) { r.read_bool(); }, "cut short"},
        {"text count cut", "05", [](NetReader& r) { r.read_text(); }, "cut short"},
        {"text count past the end", "05 00 41 42", [](NetReader& r) { r.read_text(); }, "past the end"},
        {"huge text count", "FF FF 41", [](NetReader& r) { r.read_text(); }, "too long"},
        {"trailing garbage", "0A 00", [](NetReader& r) { r.read_int32(); }, "unexpected bytes"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = bytes(c.hex);
        NetReader r(b);
        c.read(r);
        // In the trailing garbage case the read itself succeeds, and it is finish() that finds the
        // extra byte; in the others the read has already failed and finish() passes that on.
        EXPECT_FALSE(r.finish());
        EXPECT_NE(r.error().find(c.error_has), std::string::npos) << r.error();
        // Once failed, every later read gives nothing and the first reason stays.
        std::string first = r.error();
        // With "05 00 41 42" the bytes of the text were never handed out, yet this gives 0 and not
        // 0x41. A caller can therefore read a whole message and check for failure once at the end.
        EXPECT_EQ(r.read_packed(), 0u);
        EXPECT_EQ(r.read_text(), "");
        EXPECT_EQ(r.error(), first);
    }
}

TEST(Wire, HexReadsSpacedAndRunTogetherBytes) {
    std::vector<uint8_t> a, b, bad;
    // Lower case and spaces are accepted on input, while to_hex writes upper case with single
    // spaces.
    EXPECT_TRUE(net::from_hex("11 00 fb", a));
    EXPECT_TRUE(net::from_hex("1100FB", b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(net::to_hex(a), "11 00 FB");
    // G is not a hex digit, and the three digits of the next text leave half a byte over.
    EXPECT_FALSE(net::from_hex("1G", bad));
    EXPECT_FALSE(net::from_hex("110", bad));
}

}  // namespace
