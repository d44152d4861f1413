/*
 * Turns what the service said of a room into the ordered list of addresses a joiner can try; the
 * private and relay addresses come as one text, and a path whose text split_host_port refuses is
 * left out.
 */
#include "platform/matchmaking/join_route.h"

#include <charconv>

std::optional<RelayMode> parse_relay_mode(std::string_view text) {
    // The index is the mode, so the names must stay in the enum's order and this bound must match
    // their count.
    for (int i = 0; i < 3; ++i)
        if (text == kRelayModeNames[i]) return RelayMode(i);
    return std::nullopt;
}

bool split_host_port(std::string_view text, std::string& host, uint16_t& port) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return false;
    unsigned value = 0;
    auto digits = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Checking where the number ended refuses "7777x", which from_chars reads as 7777. Host and
    // port are written only after this, so a refusal leaves them untouched.
    if (ec != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 65535) return false;
    host = std::string(text.substr(0, colon));
    port = uint16_t(value);
    return true;
}

std::vector<JoinPath> join_paths(const MatchInfo& m, RelayMode mode) {
    std::vector<JoinPath> paths;
    if (mode != RelayMode::Always) {
        JoinPath p;
        if (!m.hostPrivateAddress.empty() && split_host_port(m.hostPrivateAddress, p.host, p.port)) {
            p.kind = JoinPath::Kind::Private;
            paths.push_back(p);
        }
        // An address the probe did not reach is one nobody outside can use.
        if (m.direct && !m.address.empty() && m.port != 0 &&
            (paths.empty() || paths.back().host != m.address || paths.back().port != m.port))
            paths.push_back({JoinPath::Kind::Public, m.address, m.port});
    }
    JoinPath relay{JoinPath::Kind::Relay};
    if (mode != RelayMode::Never && !m.ticket.empty() && split_host_port(m.relayUdp, relay.host, relay.port))
        paths.push_back(relay);
    return paths;
}
