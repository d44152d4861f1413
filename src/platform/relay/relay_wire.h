// The relay's datagrams. Over UDP each is one datagram; over WebSocket each binary message
// is exactly one datagram with the same bytes.
//   control  "TBR1" kind ...          HELLO (ticket text), WELCOME (status), CLOSED (reason [slot])
//   host leg 0xD0 node_id(2, BE) enet  between a room's host and the relay, in both directions
//   player leg: raw ENet datagrams, unchanged
//   probe    "TBP1" token(16)         the service asks a host's game port; the game echoes it
// Every decoder checks every length; none reads past what it was given.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace relay {

using Bytes = std::span<const uint8_t>;

constexpr std::array<uint8_t, 4> kControlMagic{0x54, 0x42, 0x52, 0x31};  // "TBR1"
constexpr std::array<uint8_t, 4> kProbeMagic{0x54, 0x42, 0x50, 0x31};    // "TBP1"
constexpr size_t kProbeTokenBytes = 16;
constexpr size_t kProbeBytes = kProbeMagic.size() + kProbeTokenBytes;

enum class ControlKind : uint8_t { Hello = 0x01, Welcome = 0x02, Closed = 0x03 };

enum class WelcomeStatus : uint8_t {
    Ok = 0,
    BadTicket = 1,
    Expired = 2,
    Replayed = 3,  // replayed, or in use from another address
    NoRoom = 4,    // no host for this room on this relay
    RelayFull = 5,
    SlotTaken = 6,  // room full or slot taken
    RateLimited = 7,
};
constexpr uint8_t kWelcomeStatusCount = 8;

enum class CloseReason : uint8_t { HostGone = 1, Idle = 2, ShuttingDown = 3, Kicked = 4 };
constexpr uint8_t kCloseReasonCount = 5;  // reasons are 1..4

// The largest ENet datagram (ENet's default MTU); larger ones are dropped.
constexpr size_t kMaxEnetDatagram = 1400;
// Host leg framing: [0xD0][node_id, big-endian][raw ENet datagram].
constexpr uint8_t kHostFrameTag = 0xD0;
constexpr size_t kHostFrameHeader = 3;
// The largest datagram on any leg: a framed ENet datagram of the largest size.
constexpr size_t kMaxDatagram = kHostFrameHeader + kMaxEnetDatagram;
constexpr size_t kMaxTicketText = 200;
constexpr size_t kHelloHeader = kControlMagic.size() + 1;

// ------------------------------------------------------------------ control

// True when the datagram starts with the control magic (it may still be malformed).
bool is_control(Bytes datagram);

// HELLO with the ticket text; empty when the text is empty, longer than kMaxTicketText or
// not printable ASCII.
std::vector<uint8_t> encode_hello(std::string_view ticket);
std::vector<uint8_t> encode_welcome(WelcomeStatus);
std::vector<uint8_t> encode_closed(CloseReason);
// To a host: the player on this slot is gone.
std::vector<uint8_t> encode_closed(CloseReason, uint16_t slot);

struct Control {
    ControlKind kind = ControlKind::Hello;
    std::string_view ticket;       // HELLO: views the datagram's bytes
    uint8_t code = 0;              // WELCOME: the status; CLOSED: the reason
    std::optional<uint16_t> slot;  // CLOSED to a host: the player who left
};
// A well-formed control datagram, or nothing: unknown kind, wrong length, a ticket that is
// empty, too long or not printable ASCII, a status or reason out of range.
std::optional<Control> decode_control(Bytes datagram);

// ------------------------------------------------------------------ host leg

struct HostFrame {
    uint16_t node_id = 0;
    Bytes enet;  // views the datagram's bytes
};
// A framed datagram, or nothing when it is not framed, has no ENet bytes or too many.
std::optional<HostFrame> decode_host_frame(Bytes datagram);
// Writes the 3-byte header into out[0..2]; the ENet datagram follows it in the same buffer.
void write_host_frame_header(uint16_t node_id, uint8_t* out);
// Header and ENet datagram in one new buffer; empty when enet is empty or too long.
std::vector<uint8_t> encode_host_frame(uint16_t node_id, Bytes enet);

// ------------------------------------------------------------------ probe

// True for exactly a probe: the magic and 16 token bytes.
bool is_probe(Bytes datagram);
std::vector<uint8_t> encode_probe(const std::array<uint8_t, kProbeTokenBytes>& token);

}  // namespace relay
