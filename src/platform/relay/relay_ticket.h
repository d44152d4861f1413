// Relay tickets: the matchmaking service signs one for each node of a room that has a relay,
// and the relay admits a peer only with a valid one. The text form is
//   t1.<network_id>.<role>.<node_id>.<expires_unix>.<nonce: 16 hex>.<mac: 64 lowercase hex>
// where mac = HMAC-SHA256(secret, everything before the last dot). Only the canonical form
// is accepted (no leading zeros, no signs, lowercase hex), so one ticket has one spelling.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct RelayTicket {
    uint64_t network_id = 0;
    char role = 'p';  // 'h' host, 'p' player
    uint16_t node_id = 0;
    int64_t expires_unix = 0;  // seconds
    uint64_t nonce = 0;
};

namespace relay {
constexpr char kHostRole = 'h', kPlayerRole = 'p';
constexpr int64_t kTicketMaxLifetimeSeconds = 60;  // a ticket only has to last the connect window
// The service's clock and a relay's may differ by this much: a ticket issued for the full
// lifetime by a clock ahead of the relay's is still taken.
constexpr int64_t kTicketClockSkewSeconds = 30;
constexpr size_t kTicketMaxBytes = 200;

// Why a ticket was refused; the relay answers Expired and the rest differently.
enum class TicketFault { None, Missing, Malformed, Expired, TooLongLived, BadMac };
const char* ticket_fault_text(TicketFault);

// verify_ticket with the fault as a value instead of a text.
std::optional<RelayTicket> check_ticket(std::string_view text, std::string_view secret, int64_t now_unix,
                                        TicketFault* fault);
}  // namespace relay

// The text form above. The caller sets expires_unix (at most 60 s after now).
std::string sign_ticket(const RelayTicket&, std::string_view secret);

// Checks form, bounds, expiry (expired at expires_unix; refused when it lies further ahead of
// now_unix than the lifetime and the clock skew allow) and the mac, compared in constant time. On refusal *why (if
// given) says which check failed; it never contains the ticket.
std::optional<RelayTicket> verify_ticket(std::string_view text, std::string_view secret, int64_t now_unix,
                                         std::string* why);

// 64 lowercase hex digits: HMAC-SHA256(secret, text). The relay's heartbeat carries one.
std::string sign_text(std::string_view secret, std::string_view text);
// True when mac is sign_text(secret, text); compared in constant time.
bool verify_text(std::string_view secret, std::string_view text, std::string_view mac);
