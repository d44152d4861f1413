// Tickets and signed texts: what the service signs the relay accepts, and nothing else.
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <functional>
#include <string>

#include "platform/relay/relay_ticket.h"

namespace {

// Gives 64 hex characters from 32 random bytes, low nibble first: 0x1f becomes "f1". The order is
// harmless because the text itself is the key and is never decoded here.
std::string random_secret() {
    unsigned char b[32];
    EXPECT_EQ(RAND_bytes(b, sizeof b), 1);
    std::string s;
    for (unsigned char c : b) s += "0123456789abcdef"[c & 15], s += "0123456789abcdef"[c >> 4];
    return s;
}

// Passed to verify_ticket as the current time, so expiry results do not depend on when the tests
// run.
constexpr int64_t kNow = 1'800'000'000;

RelayTicket player_ticket() { return RelayTicket{9'007'199'254'740'991ULL, 'p', 7, kNow + 30, 0x0123456789abcdefULL}; }

// Replaces the n-th dot-separated field (0 is the version).
std::string with_field(std::string text, int n, const std::string& value) {
    // Each pass moves begin just past the next dot. In "t1.42.h" with n = 1, begin is 3 and end is
    // 5, so "42" is replaced. The last field has no dot after it and is replaced to the end of the
    // text. Field n must exist: a failed find gives npos, and adding 1 wraps it to 0. The mac is
    // not recomputed, so an edited body keeps its old one.
    size_t begin = 0;
    for (int i = 0; i < n; ++i) begin = text.find('.', begin) + 1;
    const size_t end = text.find('.', begin);
    return text.replace(begin, end == std::string::npos ? std::string::npos : end - begin, value);
}

}  // namespace

TEST(RelayTicket, SignedTicketReadsBackWithEveryField) {
    const std::string secret = random_secret();
    // The extra tickets cover the edges: zero ids and nonce, node id 65535, a nonce with all bits
    // set, and an expiry one second away, the nearest that is still accepted.
    for (const RelayTicket& t :
         {player_ticket(), RelayTicket{1, 'h', 0, kNow + 60, 0}, RelayTicket{0, 'p', 65535, kNow + 1, ~0ULL}}) {
        const std::string text = sign_ticket(t, secret);
        std::string why;
        const auto back = verify_ticket(text, secret, kNow, &why);
        ASSERT_TRUE(back) << why;
        EXPECT_EQ(back->network_id, t.network_id);
        EXPECT_EQ(back->role, t.role);
        EXPECT_EQ(back->node_id, t.node_id);
        EXPECT_EQ(back->expires_unix, t.expires_unix);
        EXPECT_EQ(back->nonce, t.nonce);
        EXPECT_LE(text.size(), relay::kTicketMaxBytes);
    }
}

TEST(RelayTicket, ServiceClockAheadOfTheRelaysIsAllowedItsSkew) {
    const std::string secret = random_secret();
    RelayTicket t = player_ticket();
    // Issued for the full lifetime by a clock a few seconds ahead.
    t.expires_unix = kNow + relay::kTicketMaxLifetimeSeconds + 5;
    EXPECT_TRUE(verify_ticket(sign_ticket(t, secret), secret, kNow, nullptr));
    // Lifetime plus skew is the last accepted second; RefusesEveryTicketItShould adds one more and
    // expects a refusal.
    t.expires_unix = kNow + relay::kTicketMaxLifetimeSeconds + relay::kTicketClockSkewSeconds;
    EXPECT_TRUE(verify_ticket(sign_ticket(t, secret), secret, kNow, nullptr));
}

TEST(RelayTicket, TextFormIsTheAgreedOne) {
    const std::string text = sign_ticket(RelayTicket{42, 'h', 1, 1'800'000'060, 0xabcULL}, "k");
    // Numbers are plain decimal except the nonce, which is hex padded to 16 digits, so 0xabc gets
    // 13 leading zeros.
    const std::string body = "t1.42.h.1.1800000060.0000000000000abc";
    ASSERT_EQ(text.substr(0, body.size() + 1), body + ".");
    // The mac covers everything before the last dot, without that dot. This check only compares
    // two of the project's own functions, so the fixed vector below is what ties them to the real
    // algorithm.
    EXPECT_EQ(text.substr(body.size() + 1), sign_text("k", body));
    // HMAC-SHA256("key", "The quick brown fox jumps over the lazy dog"), a published vector.
    EXPECT_EQ(sign_text("key", "The quick brown fox jumps over the lazy dog"),
              "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
}

TEST(RelayTicket, RefusesEveryTicketItShould) {
    const std::string secret = random_secret();
    const std::string good = sign_ticket(player_ticket(), secret);
    RelayTicket other_room = player_ticket();
    other_room.network_id += 1;
    RelayTicket other_slot = player_ticket();
    other_slot.node_id = 8;
    // The offset comes from good but is applied to another ticket, which works only while both
    // bodies have the same length. Here the network id goes from ...991 to ...992 and the node id
    // from 7 to 8, so no digit is gained.
    const std::string other_room_mac = sign_ticket(other_room, secret).substr(good.rfind('.') + 1);
    const std::string other_slot_mac = sign_ticket(other_slot, secret).substr(good.rfind('.') + 1);
    RelayTicket long_lived = player_ticket();
    long_lived.expires_unix = kNow + relay::kTicketMaxLifetimeSeconds + relay::kTicketClockSkewSeconds + 1;
    RelayTicket expired = player_ticket();
    // Expiry is exclusive: a ticket whose expiry equals the current time is already refused.
    expired.expires_unix = kNow;
    std::string flipped = good;
    // The last character stays a lowercase hex digit, so the ticket is still well formed and must
    // fail on the mac, not on its shape.
    flipped.back() = flipped.back() == '0' ? '1' : '0';

    struct Case {
        const char* name;
        std::string text;
        const char* why;
    };
    // The expected reason also fixes the order of checks. An unknown role leaves a stale mac too,
    // yet must be reported as malformed, so the form is judged before the mac. The two time rows
    // are signed with the right secret, leaving the expiry as the only ground for refusal.
    const Case cases[] = {
        {"missing", "", "missing"},
        {"not a ticket", "hello", "malformed"},
        {"wrong version", "t2" + good.substr(2), "malformed"},
        {"one field short", good.substr(0, good.rfind('.')), "malformed"},
        {"field added", good + ".00", "malformed"},
        {"unknown role", with_field(good, 2, "x"), "malformed"},
        {"node id out of range", with_field(good, 3, "65536"), "malformed"},
        {"leading zero", with_field(good, 1, "0" + std::to_string(player_ticket().network_id)), "malformed"},
        {"signed number", with_field(good, 3, "+7"), "malformed"},
        {"uppercase mac", with_field(good, 6, std::string(64, 'A')), "malformed"},
        {"short nonce", with_field(good, 5, "0123"), "malformed"},
        {"over-long", good + std::string(relay::kTicketMaxBytes, 'a'), "malformed"},
        {"forged mac", flipped, "bad mac"},
        {"signed with another secret", sign_ticket(player_ticket(), random_secret()), "bad mac"},
        {"another room's number", with_field(good, 1, std::to_string(other_room.network_id)), "bad mac"},
        {"another slot's number", with_field(good, 3, "8"), "bad mac"},
        {"made a host", with_field(good, 2, "h"), "bad mac"},
        {"another room's mac", with_field(good, 6, other_room_mac), "bad mac"},
        {"another slot's mac", with_field(good, 6, other_slot_mac), "bad mac"},
        {"later expiry", with_field(good, 4, std::to_string(kNow + 50)), "bad mac"},
        {"expired", sign_ticket(expired, secret), "expired"},
        {"expiry too far ahead", sign_ticket(long_lived, secret), "expiry too far ahead"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(verify_ticket(c.text, secret, kNow, &why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        EXPECT_EQ(why.find(secret), std::string::npos) << c.name;
    }
    // The unedited ticket still passes, so the refusals above come from the changes made to it.
    EXPECT_FALSE(verify_ticket(good, secret, kNow, nullptr) == std::nullopt);
}

TEST(RelayTicket, SignedTextChecksOnlyItsOwnMac) {
    const std::string secret = random_secret();
    const std::string text = "relay|r1|127.0.0.1:4000|ws://127.0.0.1:4001|2|5|1200|1800000000";
    const std::string mac = sign_text(secret, text);
    EXPECT_TRUE(verify_text(secret, text, mac));
    EXPECT_FALSE(verify_text(secret, text + "0", mac));
    EXPECT_FALSE(verify_text(random_secret(), text, mac));
    EXPECT_FALSE(verify_text(secret, text, mac.substr(1)));
    EXPECT_FALSE(verify_text(secret, text, ""));
    std::string upper = mac;
    for (char& c : upper) c = char(std::toupper(c));
    // A mac made only of digits has no letters to raise and would rightly verify, so the check is
    // skipped then.
    if (upper != mac) { EXPECT_FALSE(verify_text(secret, text, upper)); }
}
