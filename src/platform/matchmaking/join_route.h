// The ways a joiner tries to reach a room's host, in order: the host's private address when
// the service saw both come from one public address (the same home network), the host's
// public address when the service's probe reached it, and the room's relay. A direct try
// gives up after kDirectTrySeconds, so that a join through the relay still finishes inside
// the join's wait. `--relay always` goes straight to the relay; `never` never uses it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/matchmaking/matchmaking_messages.h"

enum class RelayMode { Auto, Always, Never };
inline constexpr const char* kRelayModeNames[] = {"auto", "always", "never"};
std::optional<RelayMode> parse_relay_mode(std::string_view text);

struct JoinPath {
    enum class Kind { Private, Public, Relay };
    Kind kind = Kind::Public;
    std::string host;  // the host's address, or the relay's
    uint16_t port = 0;
    bool direct() const { return kind != Kind::Relay; }
};

inline constexpr double kDirectTrySeconds = 1.5;

// The paths to try for a joined room, in order; empty when there is none.
std::vector<JoinPath> join_paths(const MatchInfo& info, RelayMode mode);

// "HOST:PORT" (an IPv4 address or a name, a port from 1 to 65535); false when it is not one.
bool split_host_port(std::string_view text, std::string& host, uint16_t& port);
