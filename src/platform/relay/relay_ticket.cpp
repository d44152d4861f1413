/*
 * Turns a RelayTicket into signed text and back. Signing builds the dotted body with body_of and
 * appends its HMAC. Checking splits the text, parses the fields strictly, verifies the mac over
 * the received bytes and only then compares the expiry with the caller's clock. verify_ticket
 * wraps check_ticket to give the fault as text, and both directions share hmac_hex, so they agree
 * on the digest and its spelling.
 */
#include "platform/relay/relay_ticket.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace relay {
namespace {

constexpr std::string_view kVersion = "t1";
constexpr size_t kNonceHex = 16, kMacHex = 64;

std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        // High four bits first: the byte 0xa7 becomes "a7".
        s[2 * i] = digits[p[i] >> 4];
        s[2 * i + 1] = digits[p[i] & 15];
    }
    return s;
}

bool lower_hex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// A decimal in canonical form: digits only, no leading zero unless it is "0".
template <typename T>
bool read_decimal(std::string_view s, T* out) {
    // The largest uint64_t, 18446744073709551615, has 20 digits, so no longer text can fit.
    // Shorter overflows for the type of *out are caught by from_chars below.
    if (s.empty() || s.size() > 20 || (s.size() > 1 && s[0] == '0')) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string body_of(const RelayTicket& t) {
    char nonce[kNonceHex + 1];
    static const char digits[] = "0123456789abcdef";
    // Most significant digit first, with leading zeros kept: the shift runs from 60 down to 0, so
    // a nonce of 0xab ends in "ab" after fourteen zeros. The checker demands exactly 16 digits.
    for (size_t i = 0; i < kNonceHex; ++i) nonce[i] = digits[(t.nonce >> (4 * (kNonceHex - 1 - i))) & 15];
    nonce[kNonceHex] = 0;
    std::string s(kVersion);
    s += '.' + std::to_string(t.network_id) + '.' + t.role + '.' + std::to_string(t.node_id) + '.' +
         std::to_string(t.expires_unix) + '.' + nonce;
    return s;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (size_t at = 0;;) {
        const size_t dot = s.find('.', at);
        // Empty fields are kept: "a..b" gives three parts and a trailing dot adds an empty last
        // one, so a misplaced dot changes the count or leaves a field that fails its own check.
        // The parts view the caller's text and must not outlive it.
        parts.push_back(s.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos) return parts;
        at = dot + 1;
    }
}

}  // namespace

const char* ticket_fault_text(TicketFault f) {
    switch (f) {
    case TicketFault::None: return "ok";
    case TicketFault::Missing: return "missing";
    case TicketFault::Malformed: return "malformed";
    case TicketFault::Expired: return "expired";
    case TicketFault::TooLongLived: return "expiry too far ahead";
    case TicketFault::BadMac: return "bad mac";
    }
    return "unknown";
}

std::optional<RelayTicket> check_ticket(std::string_view text, std::string_view secret, int64_t now_unix,
                                        TicketFault* fault) {
    auto refuse = [&](TicketFault f) -> std::optional<RelayTicket> {
        if (fault) *fault = f;
        return std::nullopt;
    };
    if (fault) *fault = TicketFault::None;
    if (text.empty()) return refuse(TicketFault::Missing);
    if (text.size() > kTicketMaxBytes) return refuse(TicketFault::Malformed);
    const auto parts = split_dots(text);
    // Seven parts are the six signed fields and the mac. The version is compared first, so the
    // other fields are read only in the layout they belong to.
    if (parts.size() != 7 || parts[0] != kVersion) return refuse(TicketFault::Malformed);
    RelayTicket t;
    // Read in 64 bits and then compared with UINT16_MAX, so 65536 is refused as malformed instead
    // of wrapping to node 0 in the cast below.
    uint64_t node = 0;
    if (!read_decimal(parts[1], &t.network_id) || parts[2].size() != 1 ||
        (parts[2][0] != kHostRole && parts[2][0] != kPlayerRole) || !read_decimal(parts[3], &node) ||
        node > UINT16_MAX || !read_decimal(parts[4], &t.expires_unix) || parts[5].size() != kNonceHex ||
        !lower_hex(parts[5]) || parts[6].size() != kMacHex || !lower_hex(parts[6]))
        return refuse(TicketFault::Malformed);
    t.role = parts[2][0];
    t.node_id = uint16_t(node);
    (void)std::from_chars(parts[5].data(), parts[5].data() + parts[5].size(), t.nonce, 16);

    // The mac before anything it vouches for: an unsigned ticket learns nothing about expiry.
    const std::string_view body = text.substr(0, text.size() - kMacHex - 1);
    // The mac covers the text as received, less its last 65 characters (the dot and 64 digits).
    // The size check on the last part guarantees that this cut falls on the final dot.
    if (!verify_text(secret, body, parts[6])) return refuse(TicketFault::BadMac);
    if (t.expires_unix <= now_unix) return refuse(TicketFault::Expired);
    // Lifetime and skew add up to 90 seconds: with now at 1000, an expiry of 1090 is taken and
    // 1091 is refused. An expiry equal to now has already been refused above.
    if (t.expires_unix > now_unix + kTicketMaxLifetimeSeconds + kTicketClockSkewSeconds)
        return refuse(TicketFault::TooLongLived);
    return t;
}

}  // namespace relay

std::string sign_ticket(const RelayTicket& t, std::string_view secret) {
    std::string body = relay::body_of(t);
    return body + '.' + sign_text(secret, body);
}

std::optional<RelayTicket> verify_ticket(std::string_view text, std::string_view secret, int64_t now_unix,
                                         std::string* why) {
    relay::TicketFault fault = relay::TicketFault::None;
    auto t = relay::check_ticket(text, secret, now_unix, &fault);
    if (!t && why) *why = relay::ticket_fault_text(fault);
    return t;
}

namespace {
bool hmac_hex(std::string_view secret, std::string_view text, std::string* out) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), secret.data(), int(secret.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), mac.data(), &len) ||
        len != 32)
        return false;
    *out = relay::hex(mac.data(), len);
    return true;
}
}  // namespace

std::string sign_text(std::string_view secret, std::string_view text) {
    std::string mac;
    // Signing has no way to return a failure, so it throws; a caller never gets an empty mac to
    // send. verify_text treats the same failure as a mismatch.
    if (!hmac_hex(secret, text, &mac)) throw std::runtime_error("HMAC-SHA256 failed");
    return mac;
}

bool verify_text(std::string_view secret, std::string_view text, std::string_view mac) {
    std::string want;
    // The length must be settled first: the comparison below reads 64 bytes from both sides.
    if (mac.size() != 64 || !hmac_hex(secret, text, &want)) return false;
    return CRYPTO_memcmp(want.data(), mac.data(), want.size()) == 0;
}
