// What the relay refused, dropped and forwarded, counted for the operator (SIGUSR1, exit and the
// heartbeat). Each counter is declared once here with the text it is printed under.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/relay/relay_wire.h"

namespace relay {

// clang-format off
#define TANK_RELAY_COUNTERS(X)                                                        \
    X(forwarded_datagrams,   "datagrams forwarded")                                   \
    X(forwarded_bytes,       "bytes forwarded")                                       \
    X(welcome_ok,            "peers welcomed")                                        \
    X(refused_bad_ticket,    "HELLOs refused: bad ticket")                            \
    X(refused_expired,       "HELLOs refused: expired ticket")                        \
    X(refused_replayed,      "HELLOs refused: ticket replayed or used elsewhere")     \
    X(refused_no_room,       "HELLOs refused: no host for the room")                  \
    X(refused_relay_full,    "HELLOs refused: relay full")                            \
    X(refused_slot_taken,    "HELLOs refused: room full or slot taken")               \
    X(refused_rate_limited,  "HELLOs refused: rate or address cap")                   \
    X(dropped_oversized,     "datagrams dropped: larger than allowed")                \
    X(dropped_malformed,     "datagrams dropped: malformed")                          \
    X(dropped_unbound,       "datagrams dropped: from a peer with no slot")           \
    X(dropped_over_rate,     "datagrams dropped: slot over its rate")                 \
    X(dropped_no_player,     "datagrams dropped: host framed for no bound player")    \
    X(dropped_send_failed,   "datagrams dropped: send failed or backlog full")        \
    X(kicked_flood,          "slots kicked for flooding")                             \
    X(closed_idle,           "slots closed idle")                                     \
    X(ws_refused_address_cap,"WebSocket connections refused: address cap")            \
    X(ws_refused_full,       "WebSocket connections refused: as many open as allowed") \
    X(ws_handshake_failed,   "WebSocket connections failed their handshake")          \
    X(ws_text_frame,         "WebSocket connections closed: text frame")              \
    X(ws_oversized_frame,    "WebSocket connections closed: oversized or bad frame")  \
    X(ws_write_stalled,      "WebSocket connections closed: too slow to take datagrams") \
    X(ws_no_hello,           "WebSocket connections closed: no valid HELLO in time")
// clang-format on

enum class Counter : uint8_t {
// Applied to the list, this keeps only the name from each row, so the enumerators are numbered
// from 0 in the list's order. count follows them and so equals the number of counters; an
// enumerator added after it would fall outside the arrays sized by it.
#define TANK_RELAY_COUNTER_ENUM(name, text) name,
    TANK_RELAY_COUNTERS(TANK_RELAY_COUNTER_ENUM)
#undef TANK_RELAY_COUNTER_ENUM
        count
};

// Both pointers are to string literals made by the macro below, so they last as long as the
// program and nobody frees them.
struct CounterInfo {
    const char* key;   // the heartbeat's JSON key
    const char* text;  // how a person reads it
};
// Built from the same rows in the same order as the enum, so kCounters[size_t(c)] describes
// counter c: forwarded_bytes has the value 1 and sits at index 1. #name makes the key from the
// enumerator, so renaming a counter also renames its JSON key.
constexpr std::array<CounterInfo, size_t(Counter::count)> kCounters{{
#define TANK_RELAY_COUNTER_INFO(name, text) {#name, text},
    TANK_RELAY_COUNTERS(TANK_RELAY_COUNTER_INFO)
#undef TANK_RELAY_COUNTER_INFO
}};

// Plain numbers with no lock or atomic, so one Counters must not be used from two threads at once.
class Counters {
public:
    // n lets one call count a quantity, such as bytes. The index is not checked, so Counter::count
    // must not be passed: it is one past the last element.
    void add(Counter c, uint64_t n = 1) { values_[size_t(c)] += n; }
    uint64_t operator[](Counter c) const { return values_[size_t(c)]; }
    // One line per counter, "text: value".
    std::string report() const;

private:
    // The braces start every counter at zero.
    std::array<uint64_t, size_t(Counter::count)> values_{};
};

// The counter a refusal with this status goes to.
Counter refusal_counter(WelcomeStatus);

}  // namespace relay
