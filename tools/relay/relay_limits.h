// What one peer may cost the relay. Each limit is declared once in kLimitFlags with its flag,
// unit and bounds; the command line and the README's table come from there.
#pragma once
#include <array>
#include <variant>

namespace relay {

struct RelayLimits {
    int max_rooms = 1000;                         // rooms on this relay (hosts bound)
    int max_room_players = 64;                    // players bound in one room
    int max_per_address = 32;                     // bound slots and WebSocket connections from one IP
    int max_binds_per_ticket = 4;                 // times one ticket may bind a slot afresh
    double slot_datagrams_per_second = 400;       // a host's grows with its players
    double slot_bytes_per_second = 256.0 * 1024;  // a host's grows with its players
    double burst_seconds = 1;                     // a slot may send this many seconds' worth at once
    int flood_kick_drops = 400;     // over-rate drops that kick a slot (a tenth of the rate a second forgiven)
    double hellos_per_second = 20;  // HELLOs one IP address may send
    int idle_seconds = 15;          // a slot that sends nothing for this long is closed
    int ws_hello_seconds = 5;       // a WebSocket connection must be welcomed within this
    int ws_backlog = 256;           // datagrams queued to one slow WebSocket peer
    int max_ws_connections = 4096;  // WebSocket connections open at once
    int ws_write_seconds = 10;      // a WebSocket peer must take each message within this
};

struct LimitFlag {
    const char* flag;
    std::variant<int RelayLimits::*, double RelayLimits::*> field;
    double min, max;
    const char* unit;
    const char* what;
};

// clang-format off
inline constexpr std::array<LimitFlag, 14> kLimitFlags{{
    {"--max-rooms",            &RelayLimits::max_rooms,                 1, 100000,  "rooms",       "rooms on this relay"},
    {"--max-room-players",     &RelayLimits::max_room_players,          1, 1024,    "players",     "players bound in one room"},
    {"--max-per-address",      &RelayLimits::max_per_address,           1, 10000,   "connections", "bound slots and WebSocket connections from one IP address"},
    {"--max-binds-per-ticket", &RelayLimits::max_binds_per_ticket,      1, 100,     "binds",       "times one ticket may bind a slot afresh (from its one address)"},
    {"--slot-datagrams",       &RelayLimits::slot_datagrams_per_second, 1, 1e6,     "datagrams/s", "datagrams a second per slot (a host's times its players)"},
    {"--slot-bytes",           &RelayLimits::slot_bytes_per_second,     1400, 1e9,  "bytes/s",     "bytes a second per slot (a host's times its players)"},
    {"--burst",                &RelayLimits::burst_seconds,             0.05, 10,   "s",           "seconds of a slot's rate it may send at once"},
    {"--flood-kick-drops",     &RelayLimits::flood_kick_drops,          1, 1000000, "datagrams",   "over-rate drops that kick a slot with CLOSED 4; a tenth of the datagram rate is forgiven each second"},
    {"--hello-rate",           &RelayLimits::hellos_per_second,         1, 10000,   "HELLOs/s",    "HELLOs a second from one IP address; more are answered WELCOME 7"},
    {"--idle-seconds",         &RelayLimits::idle_seconds,              1, 600,     "s",           "a slot that sends nothing this long is closed with CLOSED 2"},
    {"--ws-hello-seconds",     &RelayLimits::ws_hello_seconds,          1, 60,      "s",           "a WebSocket connection not welcomed within this is closed"},
    {"--max-ws-connections",   &RelayLimits::max_ws_connections,        1, 1000000, "connections", "WebSocket connections open at once; more are closed at accept"},
    {"--ws-backlog",           &RelayLimits::ws_backlog,                1, 65536,   "datagrams",   "datagrams queued to one slow WebSocket peer before more are dropped"},
    {"--ws-write-seconds",     &RelayLimits::ws_write_seconds,          1, 300,     "s",           "a WebSocket peer that takes longer than this to take one message is closed"},
}};
// clang-format on

}  // namespace relay
