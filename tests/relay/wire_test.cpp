// The relay's datagrams: each encoder's bytes read back, and every malformed datagram is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/relay/relay_wire.h"

using namespace relay;

namespace {
// Takes ints so character literals, hex values and the count constants can share one list; each is
// narrowed to a byte as the vector is built, so a value above 255 would wrap silently.
std::vector<uint8_t> bytes(std::initializer_list<int> b) { return std::vector<uint8_t>(b.begin(), b.end()); }
// The first argument is taken by value and appended to, so passing kMagic leaves the constant
// unchanged.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Differs from the probe prefix used below only in its third byte, 0x52 against 0x50.
const std::vector<uint8_t> kMagic = bytes({0x54, 0x42, 0x52, 0x31});
}  // namespace

// Expected bytes are written out by hand, because a round trip would still pass if an encoder and
// its decoder changed together.
TEST(RelayWire, ControlDatagramsHaveTheAgreedBytes) {
    EXPECT_EQ(encode_hello("t1.x"), cat(kMagic, bytes({0x01, 't', '1', '.', 'x'})));
    // The literal 5 pins the enum's wire value, so renumbering WelcomeStatus fails here.
    EXPECT_EQ(encode_welcome(WelcomeStatus::RelayFull), cat(kMagic, bytes({0x02, 5})));
    EXPECT_EQ(encode_closed(CloseReason::ShuttingDown), cat(kMagic, bytes({0x03, 3})));
    // The optional slot follows the reason high byte first: 0x0102 becomes 0x01, 0x02.
    EXPECT_EQ(encode_closed(CloseReason::HostGone, 0x0102), cat(kMagic, bytes({0x03, 1, 0x01, 0x02})));
    EXPECT_EQ(encode_host_frame(0xBEEF, bytes({9, 8})), bytes({0xD0, 0xBE, 0xEF, 9, 8}));
    EXPECT_EQ(encode_probe({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}),
              cat(bytes({0x54, 0x42, 0x50, 0x31}), bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})));
}

TEST(RelayWire, ControlDatagramsReadBack) {
    // Decoded views point into the datagram, so it outlives them.
    const auto hello_datagram = encode_hello("t1.ticket");
    const auto hello = decode_control(hello_datagram);
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->kind, ControlKind::Hello);
    EXPECT_EQ(hello->ticket, "t1.ticket");
    // Status codes run from zero without gaps, so the count is also the first value the decoder
    // must refuse.
    for (uint8_t s = 0; s < kWelcomeStatusCount; ++s) {
        // The encoded temporary is gone after this statement, so only the kind and code are read
        // from the result, not a view.
        const auto w = decode_control(encode_welcome(WelcomeStatus(s)));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->kind, ControlKind::Welcome);
        EXPECT_EQ(w->code, s);
    }
    const auto closed = decode_control(encode_closed(CloseReason::Kicked));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, uint8_t(CloseReason::Kicked));
    // A missing slot must stay distinct from slot 0.
    EXPECT_FALSE(closed->slot);
    // 513 is 0x0201, so swapped bytes would read back as 258.
    const auto gone = decode_control(encode_closed(CloseReason::HostGone, 513));
    ASSERT_TRUE(gone && gone->slot);
    EXPECT_EQ(*gone->slot, 513);
    // 300 needs both id bytes; the low byte alone would give 44. The datagram is named because the
    // payload is read from it further down.
    const auto framed = encode_host_frame(300, bytes({1, 2, 3}));
    const auto frame = decode_host_frame(framed);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->node_id, 300);
    EXPECT_EQ(std::vector<uint8_t>(frame->enet.begin(), frame->enet.end()), bytes({1, 2, 3}));
}

TEST(RelayWire, MalformedDatagramsAreRefused) {
    const std::vector<uint8_t> largest_enet(kMaxEnetDatagram, 0x11);
    const std::vector<uint8_t> too_large(kMaxEnetDatagram + 1, 0x11);
    // The frame header is three bytes, one tag and a two-byte id, so the largest payload exactly
    // fills kMaxDatagram.
    EXPECT_EQ(encode_host_frame(1, largest_enet).size(), kMaxDatagram);
    // Encoders report refusal with an empty vector, which callers must check before sending.
    EXPECT_TRUE(encode_host_frame(1, too_large).empty());
    EXPECT_TRUE(encode_host_frame(1, {}).empty());
    EXPECT_TRUE(encode_hello("").empty());
    EXPECT_TRUE(encode_hello(std::string(kMaxTicketText + 1, 'a')).empty());
    EXPECT_TRUE(encode_hello("has space").empty());
    EXPECT_FALSE(encode_hello(std::string(kMaxTicketText, 'a')).empty());

    struct Case {
        const char* name;
        std::vector<uint8_t> datagram;
    };
    // Built by hand, since the encoders do not produce these. A close carries one reason byte and
    // then either no slot or two bytes, so one or three trailing bytes are refused.
    const Case controls[] = {
        {"empty", {}},
        {"magic only", kMagic},
        {"three bytes of magic", bytes({0x54, 0x42, 0x52})},
        {"unknown kind", cat(kMagic, bytes({0x09, 0}))},
        {"kind zero", cat(kMagic, bytes({0x00}))},
        {"hello without ticket", cat(kMagic, bytes({0x01}))},
        {"hello with a control byte", cat(kMagic, bytes({0x01, 't', 0x00}))},
        {"hello with a high byte", cat(kMagic, bytes({0x01, 't', 0xC3}))},
        {"hello ticket too long", cat(kMagic, cat(bytes({0x01}), std::vector<uint8_t>(kMaxTicketText + 1, 'a')))},
        {"welcome without status", cat(kMagic, bytes({0x02}))},
        {"welcome status out of range", cat(kMagic, bytes({0x02, kWelcomeStatusCount}))},
        {"welcome with a tail", cat(kMagic, bytes({0x02, 0, 0}))},
        {"closed without reason", cat(kMagic, bytes({0x03}))},
        {"closed reason zero", cat(kMagic, bytes({0x03, 0}))},
        {"closed reason out of range", cat(kMagic, bytes({0x03, kCloseReasonCount}))},
        {"closed half a slot", cat(kMagic, bytes({0x03, 1, 0}))},
        {"closed slot and more", cat(kMagic, bytes({0x03, 1, 0, 1, 0}))},
        {"probe magic", bytes({0x54, 0x42, 0x50, 0x31, 0x01})},
    };
    for (const Case& c : controls) EXPECT_FALSE(decode_control(c.datagram)) << c.name;

    // A frame needs at least one payload byte after its three-byte header.
    const Case frames[] = {
        {"empty", {}},
        {"header only", bytes({0xD0, 0, 1})},
        {"short header", bytes({0xD0, 0})},
        {"wrong tag", bytes({0xD1, 0, 1, 5})},
        {"control magic", cat(kMagic, bytes({0x01, 'a'}))},
        {"too large", cat(bytes({0xD0, 0, 1}), too_large)},
    };
    for (const Case& c : frames) EXPECT_FALSE(decode_host_frame(c.datagram)) << c.name;
    // Same header as the "too large" case with one payload byte fewer, showing that length alone
    // caused that refusal.
    EXPECT_TRUE(decode_host_frame(cat(bytes({0xD0, 0, 1}), largest_enet)));

    // A probe is its four-byte prefix plus sixteen bytes, 20 in all; here 4 and then 21 are
    // refused.
    EXPECT_FALSE(is_probe(bytes({0x54, 0x42, 0x50, 0x31})));
    EXPECT_FALSE(is_probe(cat(bytes({0x54, 0x42, 0x50, 0x31}), std::vector<uint8_t>(17, 0))));
    EXPECT_FALSE(is_probe(cat(kMagic, std::vector<uint8_t>(16, 0))));
    EXPECT_TRUE(is_probe(cat(bytes({0x54, 0x42, 0x50, 0x31}), std::vector<uint8_t>(16, 0))));
}
