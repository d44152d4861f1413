// The order in which a joiner tries the ways to a room's host, for each relay mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/matchmaking/join_route.h"

namespace {

// Builds a room from what its host could offer. Without direct, the address and port keep their
// defaults; with relay, the address and the ticket are set together, since a path through the
// relay needs both. The private address is stored as given, whatever the flags.
MatchInfo room(bool direct, bool relay, const std::string& private_address) {
    MatchInfo m;
    m.networkId = 7;
    m.direct = direct;
    // The commas keep both assignments under the one if.
    if (direct) m.address = "198.18.0.10", m.port = 7000;
    if (relay) m.relayUdp = "198.18.0.2:7100", m.ticket = "t1.signed";
    m.hostPrivateAddress = private_address;
    return m;
}

// The paths as "kind host:port", in order.
std::vector<std::string> tried(const MatchInfo& m, RelayMode mode) {
    std::vector<std::string> out;
    for (const JoinPath& p : join_paths(m, mode)) {
        const char* kind = p.kind == JoinPath::Kind::Private ? "private" : p.kind == JoinPath::Kind::Public ? "public" : "relay";
        out.push_back(std::string(kind) + " " + p.host + ":" + std::to_string(p.port));
    }
    return out;
}

using Paths = std::vector<std::string>;

TEST(JoinRoute, PathsComeInOrderAndEachModeKeepsItsOwn) {
    struct Case {
        const char* what;
        MatchInfo info;
        RelayMode mode;
        Paths expected;
    };
    // Expected lists are compared whole, so order and count matter as much as content. Auto gives
    // private, public, relay, leaving out what the room lacks. Always drops even a usable private
    // path, and a mode may leave no path at all. In the last case the shared endpoint stays under
    // its private kind, which comes first.
    const Case cases[] = {
        {"all three", room(true, true, "192.168.1.5:7000"), RelayMode::Auto,
         {"private 192.168.1.5:7000", "public 198.18.0.10:7000", "relay 198.18.0.2:7100"}},
        {"a relay-only room", room(false, true, ""), RelayMode::Auto, {"relay 198.18.0.2:7100"}},
        {"a relay-only room on the same network", room(false, true, "10.0.0.4:7000"), RelayMode::Auto,
         {"private 10.0.0.4:7000", "relay 198.18.0.2:7100"}},
        {"a room without a relay", room(true, false, ""), RelayMode::Auto, {"public 198.18.0.10:7000"}},
        {"always: the relay only", room(true, true, "192.168.1.5:7000"), RelayMode::Always, {"relay 198.18.0.2:7100"}},
        {"never: no relay", room(true, true, "192.168.1.5:7000"), RelayMode::Never,
         {"private 192.168.1.5:7000", "public 198.18.0.10:7000"}},
        {"never, relay-only room: nothing", room(false, true, ""), RelayMode::Never, {}},
        {"always, no relay: nothing", room(true, false, ""), RelayMode::Always, {}},
        {"the private address the same as the public one is tried once", room(true, false, "198.18.0.10:7000"),
         RelayMode::Auto, {"private 198.18.0.10:7000"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tried(c.info, c.mode), c.expected) << c.what;
}

TEST(JoinRoute, AnAddressTheProbeDidNotReachOrThatIsNotOneIsNeverTried) {
    MatchInfo m = room(false, false, "not an address");
    m.address = "198.18.0.10";  // given by mistake without the probe: still not used
    m.port = 7000;
    EXPECT_EQ(tried(m, RelayMode::Auto), Paths{});

    MatchInfo bad_relay = room(false, true, "");
    // 99999 is above 65535, the highest port there is, so the relay address does not count as one.
    bad_relay.relayUdp = "198.18.0.2:99999";
    EXPECT_EQ(tried(bad_relay, RelayMode::Auto), Paths{});
    // The good address is put back so that the missing ticket alone can explain the empty result.
    bad_relay.relayUdp = "198.18.0.2:7100";
    bad_relay.ticket.clear();  // a relay without a ticket cannot be dialled
    EXPECT_EQ(tried(bad_relay, RelayMode::Auto), Paths{});
}

// Names match by exact case, and an unknown one gives nullopt instead of a default mode, so the
// caller has to choose what to do then.
TEST(JoinRoute, ModesReadFromTheirNamesOnly) {
    EXPECT_EQ(parse_relay_mode("auto"), RelayMode::Auto);
    EXPECT_EQ(parse_relay_mode("always"), RelayMode::Always);
    EXPECT_EQ(parse_relay_mode("never"), RelayMode::Never);
    EXPECT_EQ(parse_relay_mode("Always"), std::nullopt);
    EXPECT_EQ(parse_relay_mode(""), std::nullopt);
}

}  // namespace
