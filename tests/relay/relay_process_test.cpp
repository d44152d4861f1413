// A real tank-relay process on loopback: forwarding between a room's host and its players
// over UDP and WebSocket, and every ticket, datagram and frame it must refuse.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "relay/relay_fixture.h"

using namespace relay_test;
using relay::WelcomeStatus;

namespace {

bool is_data(const Datagram& d) { return !relay::is_control(d); }

// The next datagram that is not a control one (a CLOSED notice, say), within a bound.
template <class P>
std::optional<Datagram> next_data(P& peer, std::chrono::milliseconds wait = 3000ms) {
    // Skipping control datagrams matters after hello(): a resent HELLO can leave a second WELCOME
    // queued ahead of the data.
    return receive_until(peer, is_data, wait);
}

struct Ports {
    uint16_t udp, ws;
};

// Host and player still reach each other through the relay: nothing refused on the way
// changed anything for them, and nothing of it reached the host before the player's next one.
template <class P, class H>
void expect_still_relayed(P& player, H& host) {
    // The player must be bound as node 2. Two datagrams are forwarded here, so callers that check
    // forwarded_datagrams have to include them.
    player.send(payload("sentinel"));
    EXPECT_EQ(next_data(host), framed(2, payload("sentinel")));
    host.send(framed(2, payload("back")));
    EXPECT_EQ(next_data(player), payload("back"));
}

// The relay's counters named here have these values (the others are not looked at).
void expect_counts(RelayProcess& relay, const std::map<std::string, uint64_t>& want) {
    const auto c = relay.counters();
    for (const auto& [name, n] : want) {
        // Uses find() so that a misspelt or unprinted counter fails the check instead of passing
        // as zero.
        auto it = c.find(name);
        EXPECT_TRUE(it != c.end() && it->second == n)
            << name << " is " << (it == c.end() ? std::string("not counted") : std::to_string(it->second))
            << ", not " << n;
    }
}

}  // namespace

TEST(RelayProcess, ForwardsBetweenHostAndEachPlayerWithItsNodeId) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start({}));
    std::vector<std::string> tickets;
    // Host and players over UDP, over WebSocket, and mixed in one room.
    const struct {
        bool host_ws, first_ws, second_ws;
    } kinds[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(testing::Message() << "host ws " << k.host_ws << ", players ws " << k.first_ws << k.second_ws);
        // A fresh random room, below 2^52, for each round keeps the three rounds from meeting in
        // one room on the shared relay.
        const uint64_t room = random_u64() >> 12;
        Peer host(k.host_ws, relay.udp_port, relay.ws_port), first(k.first_ws, relay.udp_port, relay.ws_port),
            second(k.second_ws, relay.udp_port, relay.ws_port);
        tickets.push_back(relay.ticket(room, 'h', 1));
        ASSERT_EQ(hello(host, tickets.back()), 0);
        tickets.push_back(relay.ticket(room, 'p', 2));
        ASSERT_EQ(hello(first, tickets.back()), 0);
        // 513 is 0x0201, so it needs both bytes of the node field. Cut to its low byte it would
        // read 1, and with the bytes swapped 258, so either mistake would show.
        tickets.push_back(relay.ticket(room, 'p', 513));
        ASSERT_EQ(hello(second, tickets.back()), 0);

        first.send(payload("from two"));
        EXPECT_EQ(next_data(host), framed(2, payload("from two")));
        // Exactly the largest size that is still forwarded; one byte more is counted as oversized
        // in the malformed-input test.
        second.send(payload("from 513", relay::kMaxEnetDatagram));
        EXPECT_EQ(next_data(host), framed(513, payload("from 513", relay::kMaxEnetDatagram)));

        // Each framed datagram reaches its node's player only, header removed.
        host.send(framed(513, payload("to 513")));
        host.send(framed(2, payload("to two", relay::kMaxEnetDatagram)));
        EXPECT_EQ(next_data(second), payload("to 513"));
        // The datagram for 513 was sent first, so finding "to two" as this player's next data also
        // shows that the other player's datagram did not come here.
        EXPECT_EQ(next_data(first), payload("to two", relay::kMaxEnetDatagram));
        host.send(framed(2, payload("again to two")));
        EXPECT_EQ(next_data(first), payload("again to two"));
        second.send(payload("end"));
        EXPECT_EQ(next_data(host), framed(513, payload("end")));
    }
    const auto c = relay.counters();
    // Each round forwards six datagrams: three from the players to the host and three back, so 18
    // in all. The three peers of each round make 9 welcomes.
    EXPECT_EQ(c.at("forwarded_datagrams"), 3u * 6);
    EXPECT_EQ(c.at("welcome_ok"), 3u * 3);
    // Nothing secret reaches the log.
    const std::string log = relay.log();
    EXPECT_EQ(log.find(relay.secret), std::string::npos);
    // Only the part after the last dot is looked for, the signature that makes a ticket usable;
    // the other fields may appear in the log.
    for (const auto& t : tickets) EXPECT_EQ(log.find(t.substr(t.rfind('.') + 1)), std::string::npos);
    // Shows that the log really holds the relay's output, since the searches above would also
    // succeed on an empty one.
    EXPECT_NE(log.find("bound as player 513"), std::string::npos);
}

TEST(RelayProcess, RefusesEveryBadTicketAndForwardsNothingFromIt) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start({}));
    const uint64_t room = 77;
    UdpPeer host(relay.udp_port), player(relay.udp_port);
    ASSERT_EQ(hello(host, relay.ticket(room, 'h', 1)), 0);
    const std::string player_ticket = relay.ticket(room, 'p', 2);
    ASSERT_EQ(hello(player, player_ticket), 0);
    std::string forged = relay.ticket(room, 'p', 3);
    // Replaces the last character with one that is sure to differ: an 'a' becomes 'b', anything
    // else becomes 'a'.
    forged.back() = forged.back() == 'a' ? 'b' : 'a';
    std::string other_field = relay.ticket(room, 'p', 3);
    // In ".p.3." the node digit is at offset 3, so this turns node 3 into 4 while the signature
    // still covers 3.
    other_field.replace(other_field.find(".p.3.") + 3, 1, "4");

    const struct {
        const char* name;
        std::string ticket;  // "" sends no HELLO at all
        int status;          // -1: no answer
    } cases[] = {
        {"missing", "", -1},
        {"malformed", "t1.not.a.ticket", int(WelcomeStatus::BadTicket)},
        {"forged mac", forged, int(WelcomeStatus::BadTicket)},
        {"another slot's number on a ticket", other_field, int(WelcomeStatus::BadTicket)},
        {"signed with another secret", sign_ticket(RelayTicket{room, 'p', 3, unix_now() + 30, 1}, random_hex(32)),
         int(WelcomeStatus::BadTicket)},
        {"expired", relay.ticket(room, 'p', 3, -1), int(WelcomeStatus::Expired)},
        {"over-long", relay.ticket(room, 'p', 3, 3600), int(WelcomeStatus::BadTicket)},
        {"another room", relay.ticket(room + 1, 'p', 3), int(WelcomeStatus::NoRoom)},
        {"another player's ticket from another address", player_ticket, int(WelcomeStatus::Replayed)},
    };
    for (const auto& c : cases) {
        // A new socket for each case gives it an address the relay has not bound, so one case
        // cannot affect the next.
        UdpPeer intruder(relay.udp_port);
        if (!c.ticket.empty()) EXPECT_EQ(hello(intruder, c.ticket), c.status) << c.name;
        else EXPECT_FALSE(intruder.receive(200ms)) << c.name;
        // Sent both bare, as a player would, and framed, as a host would, to show that neither
        // form gets through from an unbound address.
        intruder.send(payload(std::string("from ") + c.name));
        intruder.send(framed(2, payload(std::string("framed from ") + c.name)));
    }
    // The player's next datagram is the first the host sees: nothing came from the others.
    expect_still_relayed(player, host);
    // The five bad tickets are the malformed, forged, renumbered, wrongly signed and over-long
    // ones. Nine cases sending two datagrams each make 18 unbound drops, and the two forwarded are
    // the sentinel and its reply.
    expect_counts(relay, {{"refused_bad_ticket", 5},
                          {"refused_expired", 1},
                          {"refused_no_room", 1},
                          {"refused_replayed", 1},
                          {"dropped_unbound", 2 * std::size(cases)},
                          {"forwarded_datagrams", 2}});
}

TEST(RelayProcess, SamePeerRepeatingHelloIsWelcomedAgain) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start({}));
    UdpPeer host(relay.udp_port), player(relay.udp_port);
    const std::string host_ticket = relay.ticket(5, 'h', 1), ticket = relay.ticket(5, 'p', 2);
    ASSERT_EQ(hello(host, host_ticket), 0);
    ASSERT_EQ(hello(player, ticket), 0);
    // The same ticket from the address it is bound to is a repeat, not a replay. hello() itself
    // depends on this, since it resends whenever an answer is slow or lost.
    EXPECT_EQ(hello(player, ticket), 0);
    EXPECT_EQ(hello(host, host_ticket), 0);
    player.send(payload("still bound"));
    EXPECT_EQ(next_data(host), framed(2, payload("still bound")));
    // Another bound peer's ticket is no second slot.
    EXPECT_EQ(hello(player, host_ticket), int(WelcomeStatus::Replayed));
    // A fresh ticket for its own slot is welcomed: a leg that gave up on a quiet relay dials
    // again before the relay has closed its old binding. A ticket for another slot is not.
    const std::string fresh = relay.ticket(5, 'p', 2);
    EXPECT_EQ(hello(player, fresh), 0);
    EXPECT_EQ(hello(player, fresh), 0);
    // Node 4 is free and the ticket is valid; it is refused because this address already holds
    // node 2.
    EXPECT_EQ(hello(player, relay.ticket(5, 'p', 4)), int(WelcomeStatus::Replayed));
    EXPECT_EQ(hello(host, relay.ticket(5, 'h', 1)), 0);
    player.send(payload("fresh ticket"));
    EXPECT_EQ(next_data(host), framed(2, payload("fresh ticket")));

    // Expiry bounds admission only: a bound peer is still welcomed once its ticket has expired.
    UdpPeer late(relay.udp_port);
    // Built by hand instead of through ticket(), because the test needs the exact expiry time to
    // wait for.
    const RelayTicket short_lived{5, 'p', 3, unix_now() + 2, random_u64()};
    const std::string brief = sign_ticket(short_lived, relay.secret);
    ASSERT_EQ(hello(late, brief), 0);
    // Waits until the clock is strictly past the expiry second, for up to about 5 seconds.
    for (int i = 0; i < 500 && unix_now() <= short_lived.expires_unix; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GT(unix_now(), short_lived.expires_unix);
    EXPECT_EQ(hello(late, brief), 0);
    UdpPeer stranger(relay.udp_port);
    // The same ticket from an unbound address is refused as Expired rather than Replayed, so
    // expiry is what decides for a newcomer.
    EXPECT_EQ(hello(stranger, brief), int(WelcomeStatus::Expired));
}

TEST(RelayProcess, MalformedOversizedAndNonBinaryInputIsRefusedAndCounted) {
    RelayProcess relay;
    // A two-second limit for the first HELLO lets the silent connections be closed within the
    // test. The two peers that do bind must say theirs within that time too.
    ASSERT_TRUE(relay.start({"--ws-hello-seconds", "2"}));
    const uint64_t room = 9;
    UdpPeer host(relay.udp_port), player(relay.udp_port);
    ASSERT_EQ(hello(host, relay.ticket(room, 'h', 1)), 0);
    ASSERT_EQ(hello(player, relay.ticket(room, 'p', 2)), 0);
    WsPeer texter(relay.ws_port), big(relay.ws_port), silent(relay.ws_port), stranger(relay.ws_port);
    ASSERT_TRUE(texter.open() && big.open() && silent.open() && stranger.open());
    ASSERT_EQ(hello(texter, relay.ticket(room, 'p', 4)), 0);
    ASSERT_EQ(hello(big, relay.ticket(room, 'p', 5)), 0);

    // One byte over the limit, and the first of the two oversized drops; the other is the host's
    // large frame below.
    player.send(payload("too large", relay::kMaxEnetDatagram + 1));
    player.send({});
    player.send({0x54, 0x42, 0x52, 0x31, 0x09});
    // A well-formed frame for a node that nobody holds, so it counts under dropped_no_player and
    // not as malformed.
    host.send(framed(77, payload("to nobody")));
    host.send(payload("not framed"));
    // Two bytes cannot hold the three-byte frame header, so this is malformed even though it
    // begins with the right marker.
    host.send(payload("\xD0\x00", 2));
    // The header is valid and names node 2, which is bound, so the size is the only reason to drop
    // it.
    Datagram host_big = {0xD0, 0, 2};
    host_big.resize(relay::kMaxDatagram + 1, 1);
    host.send(host_big);
    texter.send_text("hello as text");
    big.send(payload("frame too big", relay::kMaxDatagram + 1));
    // This connection is open but never bound, so its frame is dropped as unbound and does not
    // count as a HELLO; the connection still runs into the time limit.
    stranger.send(payload("no ticket"));

    // Text and oversized frames close their connections, and so does saying no HELLO in time;
    // the host hears that the two bound ones are gone.
    for (WsPeer* p : {&texter, &big, &silent, &stranger}) {
        // receive() has to be called repeatedly because a close is noticed only while it runs. The
        // loop allows about 5 seconds for each peer.
        for (int i = 0; i < 50 && !p->closed(); ++i) p->receive(100ms);
        EXPECT_TRUE(p->closed());
    }
    std::set<uint16_t> gone;
    // Notices may come in either order, so the slots are collected in a set. The two peers that
    // never bound have no slot to report.
    for (int i = 0; i < 20 && gone.size() < 2; ++i) {
        const auto d = receive_until(
            host, [](const Datagram& d) { return relay::is_control(d); }, 500ms);
        if (!d) continue;
        const auto c = relay::decode_control(*d);
        if (c && c->kind == relay::ControlKind::Closed && c->slot) gone.insert(*c->slot);
    }
    EXPECT_EQ(gone, (std::set<uint16_t>{4, 5}));

    expect_still_relayed(player, host);
    // The four malformed ones are the empty datagram, the five-byte one, the unframed one and the
    // cut-off header. Both silent and stranger count under ws_no_hello.
    expect_counts(relay, {{"dropped_oversized", 2},
                          {"dropped_malformed", 4},
                          {"dropped_no_player", 1},
                          {"dropped_unbound", 1},
                          {"ws_text_frame", 1},
                          {"ws_oversized_frame", 1},
                          {"ws_no_hello", 2},
                          {"forwarded_datagrams", 2}});
}

TEST(RelayProcess, FloodingSlotIsThrottledThenKickedWhileOtherSlotsAndRoomsFlow) {
    RelayProcess relay;
    // At 200 datagrams a second, a burst of 0.5 seconds allows 100 at once. The slot is kicked
    // after 300 drops.
    ASSERT_TRUE(relay.start({"--slot-datagrams", "200", "--burst", "0.5", "--flood-kick-drops", "300"}));
    UdpPeer host_a(relay.udp_port), flooder(relay.udp_port), neighbour(relay.udp_port);
    UdpPeer host_b(relay.udp_port), player_b(relay.udp_port);
    ASSERT_EQ(hello(host_a, relay.ticket(1, 'h', 1)), 0);
    ASSERT_EQ(hello(flooder, relay.ticket(1, 'p', 2)), 0);
    ASSERT_EQ(hello(neighbour, relay.ticket(1, 'p', 3)), 0);
    ASSERT_EQ(hello(host_b, relay.ticket(2, 'h', 1)), 0);
    ASSERT_EQ(hello(player_b, relay.ticket(2, 'p', 2)), 0);

    // Atomic because the main thread reads it too. kicked_at is a plain variable, and is read only
    // after the join.
    std::atomic<bool> kicked{false};
    const auto flood_began = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point kicked_at{};
    std::thread flood([&] {
        const Datagram junk = payload("flood", 200);
        // The cap ends the thread even if no kick ever comes, so the join below cannot hang.
        for (int i = 0; i < 200'000 && !kicked; ++i) {
            flooder.send(junk);
            // Looks for the notice only once in 100 sends and without waiting, so that reading
            // does not slow the flood below the limit.
            if (i % 100 == 99) {
                while (auto d = flooder.receive(0ms))
                    if (*d == relay::encode_closed(relay::CloseReason::Kicked)) {
                        kicked_at = std::chrono::steady_clock::now();
                        kicked = true;
                    }
            }
        }
    });
    // What reaches the flooded room's host is counted wherever it is read.
    size_t flood_forwarded = 0;
    bool host_told = false;
    // Runs on the main thread only. Each read of host_a has to pass its datagrams here, because
    // the exchanges would otherwise throw away forwarded flood datagrams and the kick notice
    // uncounted.
    auto watch = [&](const Datagram& d) {
        if (d == framed(2, payload("flood", 200))) ++flood_forwarded;
        if (d == relay::encode_closed(relay::CloseReason::Kicked, 2)) host_told = true;
    };
    // Another room, and another slot of the flooded room, keep exchanging meanwhile; a lost
    // datagram is sent again.
    auto exchange = [&](UdpPeer& from, UdpPeer& host, uint16_t node, const std::string& tag) {
        // The tag is unique to each exchange, so a late copy from an earlier attempt cannot be
        // taken for the answer to a later one.
        const Datagram ping = payload("ping " + tag), pong = payload("pong " + tag);
        for (int attempt = 0; attempt < 50; ++attempt) {
            from.send(ping);
            const auto seen = [&](const Datagram& d) {
                // Only the flooded room's host is watched. The call comes before the comparison so
                // that datagrams the exchange does not want are counted as well.
                if (&host == &host_a) watch(d);
                return d == framed(node, ping);
            };
            if (!receive_until(host, seen, 200ms)) continue;
            host.send(framed(node, pong));
            if (receive_until(
                    from, [&](const Datagram& d) { return d == pong; }, 200ms))
                return true;
        }
        return false;
    };
    int exchanged = 0;
    for (int i = 0; i < 20; ++i) {
        // Each success adds 1, so 20 rounds of two exchanges must give 40.
        exchanged += exchange(player_b, host_b, 2, "b" + std::to_string(i));
        exchanged += exchange(neighbour, host_a, 3, "a" + std::to_string(i));
    }
    // After the join it is safe to read kicked_at, and the flood is over before the host's
    // remaining datagrams are drained.
    flood.join();
    EXPECT_EQ(exchanged, 40);
    ASSERT_TRUE(kicked);
    while (auto d = host_a.receive(200ms)) watch(*d);
    EXPECT_TRUE(host_told);
    const double seconds = std::chrono::duration<double>(kicked_at - flood_began).count();
    // What a rate limit may let through: the burst of 100, 200 for each second, and one for
    // rounding. A kick seen after 0.5 seconds allows at most 201.
    EXPECT_LE(double(flood_forwarded), 100 + 200 * seconds + 1);
    const auto c = relay.counters();
    EXPECT_EQ(c.at("kicked_flood"), 1u);
    EXPECT_GE(c.at("dropped_over_rate"), 300u);
}

TEST(RelayProcess, IdleSlotsAreClosed) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start({"--idle-seconds", "2"}));
    UdpPeer host(relay.udp_port), player(relay.udp_port);
    ASSERT_EQ(hello(host, relay.ticket(3, 'h', 1)), 0);
    ASSERT_EQ(hello(player, relay.ticket(3, 'p', 2)), 0);
    // The host keeps talking; the player says nothing and is closed, and the host told.
    bool player_closed = false, host_told = false;
    for (int i = 0; i < 200 && !(player_closed && host_told); ++i) {
        // These datagrams go to the player, and it is still expected to be closed: only what a
        // peer sends keeps its slot alive, not what it is sent.
        host.send(framed(2, payload("keep")));
        while (auto d = player.receive(50ms))
            if (*d == relay::encode_closed(relay::CloseReason::Idle)) player_closed = true;
        // The host's notice names slot 2, while the player's own notice carries no slot. The two
        // encodings differ, so each is compared whole.
        while (auto d = host.receive(50ms))
            if (*d == relay::encode_closed(relay::CloseReason::Idle, 2)) host_told = true;
    }
    EXPECT_TRUE(player_closed);
    EXPECT_TRUE(host_told);
    // Then the host says nothing either, and its room goes.
    EXPECT_TRUE(receive_until(
        host, [](const Datagram& d) { return d == relay::encode_closed(relay::CloseReason::Idle); }, 10000ms));
    UdpPeer late(relay.udp_port);
    // The ticket is good, so NoRoom shows that the room went with its host.
    EXPECT_EQ(hello(late, relay.ticket(3, 'p', 4)), int(WelcomeStatus::NoRoom));
    // One for the player and one for the host.
    EXPECT_EQ(relay.counters().at("closed_idle"), 2u);
}

TEST(RelayProcess, PlayersOfAGoneHostAreClosedAndNewOnesFindNoRoom) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start({}));
    // The host uses WebSocket because it has a connection that can be closed at a chosen moment; a
    // UDP peer can only fall silent.
    WsPeer host(relay.ws_port);
    UdpPeer player(relay.udp_port);
    ASSERT_EQ(hello(host, relay.ticket(4, 'h', 1)), 0);
    ASSERT_EQ(hello(player, relay.ticket(4, 'p', 2)), 0);
    host.send_text("bye");  // a text frame closes the host's connection
    EXPECT_TRUE(receive_until(
        player, [](const Datagram& d) { return d == relay::encode_closed(relay::CloseReason::HostGone); }));
    UdpPeer late(relay.udp_port);
    EXPECT_EQ(hello(late, relay.ticket(4, 'p', 3)), int(WelcomeStatus::NoRoom));
}

TEST(RelayProcess, AddressCapAndRelayFullAreRefused) {
    RelayProcess relay;
    // Three limits with separate answers: a second room meets RelayFull, a second player in the
    // room meets SlotTaken, and a fourth peer from one address has its connection closed.
    ASSERT_TRUE(relay.start({"--max-per-address", "3", "--max-rooms", "1", "--max-room-players", "1"}));
    UdpPeer host(relay.udp_port), player(relay.udp_port), extra(relay.udp_port);
    ASSERT_EQ(hello(host, relay.ticket(1, 'h', 1)), 0);
    ASSERT_EQ(hello(player, relay.ticket(1, 'p', 2)), 0);
    UdpPeer other_host(relay.udp_port);
    EXPECT_EQ(hello(other_host, relay.ticket(2, 'h', 1)), int(WelcomeStatus::RelayFull));
    EXPECT_EQ(hello(extra, relay.ticket(1, 'p', 3)), int(WelcomeStatus::SlotTaken));
    // One more connection from 127.0.0.1 is allowed, then none.
    WsPeer third(relay.ws_port), fourth(relay.ws_port);
    // Host and player hold two of the three places for this address and the refused HELLOs hold
    // none, so this connection takes the last one.
    ASSERT_TRUE(third.open());
    // Whether the fourth handshake succeeds is not checked. If it failed, the first read ends in
    // an error and closed() turns true as well.
    for (int i = 0; i < 50 && !fourth.closed(); ++i) fourth.receive(100ms);
    EXPECT_TRUE(fourth.closed());
    EXPECT_EQ(relay.counters().at("ws_refused_address_cap"), 1u);
}

TEST(RelayProcess, WebSocketConnectionsAtOnceAreCapped) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start({"--max-ws-connections", "2"}));
    // Members of one declaration are constructed from left to right, so the third is the one that
    // finds both places taken.
    WsPeer first(relay.ws_port), second(relay.ws_port), third(relay.ws_port);
    ASSERT_TRUE(first.open() && second.open());
    for (int i = 0; i < 50 && !third.closed(); ++i) third.receive(100ms);
    EXPECT_TRUE(third.closed());
    EXPECT_EQ(relay.counters().at("ws_refused_full"), 1u);
    // The ones let in still work.
    EXPECT_EQ(hello(second, relay.ticket(30, 'h', 1)), 0);
}

TEST(RelayProcess, WebSocketPeerThatTakesNothingIsClosed) {
    RelayProcess relay;
    // The rate, byte and kick limits are raised far above what the test sends, so that the stalled
    // write is what ends the connection and not a throttled host.
    ASSERT_TRUE(relay.start({"--ws-write-seconds", "1", "--ws-backlog", "64", "--slot-datagrams", "1000000",
                             "--slot-bytes", "1000000000", "--flood-kick-drops", "1000000"}));
    UdpPeer host(relay.udp_port);
    WsPeer sink(relay.ws_port);  // never reads
    ASSERT_EQ(hello(host, relay.ticket(40, 'h', 1)), 0);
    ASSERT_EQ(hello(sink, relay.ticket(40, 'p', 2)), 0);
    const Datagram big = framed(2, payload("for a peer that does not read", relay::kMaxEnetDatagram));
    // The notice the host gets for a player whose connection has ended carries the reason HostGone
    // together with the player's slot, here 2.
    const Datagram gone = relay::encode_closed(relay::CloseReason::HostGone, 2);
    bool told = false;
    // The kernel's socket buffers take a good deal before the relay's writes stall, so the host
    // keeps sending in rounds of 200 and looks for the notice after each.
    for (int round = 0; round < 1000 && !told; ++round) {
        for (int i = 0; i < 200; ++i) host.send(big);
        while (auto d = host.receive(5ms))
            if (*d == gone) told = true;
    }
    EXPECT_TRUE(told);
    EXPECT_EQ(relay.counters().at("ws_write_stalled"), 1u);
}

TEST(RelayProcess, SigtermSendsClosedToEveryBoundPeer) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start({}));
    UdpPeer host(relay.udp_port), player(relay.udp_port);
    WsPeer browser(relay.ws_port);
    ASSERT_EQ(hello(host, relay.ticket(8, 'h', 1)), 0);
    ASSERT_EQ(hello(player, relay.ticket(8, 'p', 2)), 0);
    ASSERT_EQ(hello(browser, relay.ticket(8, 'p', 3)), 0);
    kill(relay.process.pid(), SIGTERM);
    // Without a slot number, since each peer is told about its own binding; host, player and
    // browser therefore receive identical bytes.
    const Datagram closed = relay::encode_closed(relay::CloseReason::ShuttingDown);
    EXPECT_TRUE(receive_until(host, [&](const Datagram& d) { return d == closed; }));
    EXPECT_TRUE(receive_until(player, [&](const Datagram& d) { return d == closed; }));
    EXPECT_TRUE(receive_until(browser, [&](const Datagram& d) { return d == closed; }));
    // Sending CLOSED and exiting are separate steps, so the process gets up to about 5 seconds to
    // end.
    for (int i = 0; i < 500 && relay.process.alive(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(relay.process.alive());
    // It ended on its own and said what it had counted.
    EXPECT_NE(relay.log().find("counters:"), std::string::npos);
}

namespace {

// A one-request-at-a-time HTTP listener on 127.0.0.1 that answers 200 and keeps each body.
class TinyHttpListener {
public:
    TinyHttpListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The socket was bound to port 0, so the port actually given has to be read back before it
        // can be put into the relay's flags.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(fd_, 8);
    }
    ~TinyHttpListener() { ::close(fd_); }

    // The next request's target and body, within a bound.
    std::optional<std::pair<std::string, std::string>> next(std::chrono::milliseconds wait) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(wait.count())) <= 0) return std::nullopt;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return std::nullopt;
        std::string in;
        char buf[4096];
        // Stays at the largest possible value until the headers are complete, so the size test
        // below cannot end the loop before then.
        size_t need = std::string::npos;
        for (int i = 0; i < 100; ++i) {
            pollfd q{c, POLLIN, 0};
            if (::poll(&q, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            in.append(buf, size_t(n));
            const size_t end = in.find("\r\n\r\n");
            if (end != std::string::npos && need == std::string::npos) {
                const size_t cl = in.find("Content-Length: ");
                // Headers ending at 120 with a Content-Length of 50 need 120 + 4 + 50 = 174 bytes.
                // Without that header the body is taken as empty.
                need = end + 4 + (cl == std::string::npos ? 0 : std::stoul(in.substr(cl + 16)));
            }
            if (in.size() >= need) break;
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n{\"success\":true}";
        ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(c);
        const size_t end = in.find("\r\n\r\n");
        // The client has been answered by now in any case; a request whose headers never finished
        // is reported as nothing.
        if (end == std::string::npos) return std::nullopt;
        const size_t sp = in.find(' ');
        // The target lies between the first two spaces of the request line, and the body begins
        // after the 4 bytes of the blank line.
        return std::pair{in.substr(sp + 1, in.find(' ', sp + 1) - sp - 1), in.substr(end + 4)};
    }
    uint16_t port = 0;

private:
    int fd_ = -1;
};

}  // namespace

TEST(RelayProcess, HeartbeatsCarryTheLoadSignedWithTheSecret) {
    // Must exist before the relay starts, because its port goes into the relay's flags.
    TinyHttpListener matchmaker;
    RelayProcess relay;
    ASSERT_TRUE(
        relay.start({"--matchmaker", "http://127.0.0.1:" + std::to_string(matchmaker.port), "--heartbeat-seconds", "1",
                     "--relay-id", "relay-a", "--public-udp", "127.0.0.1:7000", "--public-ws", "ws://127.0.0.1:7001"}));
    UdpPeer host(relay.udp_port);
    ASSERT_EQ(hello(host, relay.ticket(12, 'h', 1)), 0);
    // Heartbeats keep coming; one of the next few sees the room.
    bool saw_room = false;
    // With one heartbeat a second, the first may have left before the host was bound, so up to ten
    // are examined. Each one has to pass all the checks on the way.
    for (int i = 0; i < 10 && !saw_room; ++i) {
        const auto request = matchmaker.next(5000ms);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->first, "/v1/relays/heartbeat");
        const auto beat = nlohmann::json::parse(request->second);
        // Rebuilds the signed text from the parsed fields. The order and the "|" separators are
        // part of what the signature covers, so a field added or moved on one side has to change
        // on the other.
        const std::string text = "relay|" + beat.at("relay_id").get<std::string>() + "|" +
                                 beat.at("udp").get<std::string>() + "|" + beat.at("ws").get<std::string>() + "|" +
                                 std::to_string(beat.at("rooms").get<uint64_t>()) + "|" +
                                 std::to_string(beat.at("peers").get<uint64_t>()) + "|" +
                                 std::to_string(beat.at("bytes_per_second").get<uint64_t>()) + "|" +
                                 std::to_string(beat.at("time").get<int64_t>());
        EXPECT_TRUE(verify_text(relay.secret, text, beat.at("mac").get<std::string>())) << text;
        // The same text checked with a different secret must fail, otherwise the check above would
        // prove nothing.
        EXPECT_FALSE(verify_text(random_hex(32), text, beat.at("mac").get<std::string>()));
        EXPECT_EQ(beat.at("relay_id"), "relay-a");
        EXPECT_EQ(beat.at("udp"), "127.0.0.1:7000");
        EXPECT_EQ(beat.at("ws"), "ws://127.0.0.1:7001");
        EXPECT_LE(std::abs(beat.at("time").get<int64_t>() - unix_now()), 30);
        EXPECT_TRUE(beat.at("counters").contains("refused_bad_ticket"));
        // One room with the host as its only peer.
        saw_room = beat.at("rooms") == 1 && beat.at("peers") == 1;
    }
    EXPECT_TRUE(saw_room);
}

TEST(RelayProcess, RefusesToStartWithoutAGoodSecret) {
    TempDir dir;
    const std::string short_secret(20, 'q');
    { std::ofstream(dir.file("short")) << short_secret; }
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* env;
    } cases[] = {
        {"nothing", {}, nullptr},
        {"short environment", {}, short_secret.c_str()},
        {"short file", {"--secret-file", dir.file("short")}, nullptr},
        {"missing file", {"--secret-file", dir.file("none")}, nullptr},
    };
    for (const auto& c : cases) {
        if (c.env) setenv("TANK_RELAY_SECRET", c.env, 1);
        else unsetenv("TANK_RELAY_SECRET");
        std::vector<std::string> args{TB_RELAY, "--udp", "127.0.0.1:0", "--port-file", dir.file("ports")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess p;
        const std::string log = dir.file(std::string(c.name) + ".log");
        ASSERT_TRUE(p.start(args, log));
        for (int i = 0; i < 500 && p.alive(); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(p.alive()) << c.name;
        const std::string said = file_text(log);
        EXPECT_NE(said.find("refusing to start"), std::string::npos) << c.name << ": " << said;
        EXPECT_NE(said.find("TANK_RELAY_SECRET"), std::string::npos) << c.name;
        // The refusal must say which setting is at fault without printing the rejected value.
        EXPECT_EQ(said.find(short_secret), std::string::npos) << c.name;
        // A port file would mean that the relay had got as far as announcing its ports.
        EXPECT_FALSE(std::filesystem::exists(dir.file("ports"))) << c.name;
    }
    // A good one in the environment will do.
    setenv("TANK_RELAY_SECRET", random_hex(32).c_str(), 1);
    ChildProcess p;
    ASSERT_TRUE(p.start({TB_RELAY, "--udp", "127.0.0.1:0", "--port-file", dir.file("ports")}, dir.file("good.log")));
    for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("ports")); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(std::filesystem::exists(dir.file("ports")));
    // The environment belongs to the whole test process, so the value is removed before other
    // tests start their own relays.
    unsetenv("TANK_RELAY_SECRET");
}

TEST(RelayProcess, SpeaksWssWithItsCertificate) {
    TempDir keys;
    ChildProcess openssl;
    ASSERT_TRUE(openssl.start(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keys.file("key.pem"), "-out", keys.file("cert.pem")},
        keys.file("openssl.log")));
    // Generating an RSA key can be slow, so up to about 30 seconds are allowed. The check that
    // follows looks for the certificate itself, not the exit status.
    for (int i = 0; i < 3000 && openssl.alive(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(keys.file("cert.pem"))) << file_text(keys.file("openssl.log"));

    RelayProcess relay;
    ASSERT_TRUE(relay.start({"--tls-cert", keys.file("cert.pem"), "--tls-key", keys.file("key.pem")}));
    // The client trusts only that certificate, so a session proves the relay served it.
    boost::asio::ssl::context trust(boost::asio::ssl::context::tls_client);
    trust.load_verify_file(keys.file("cert.pem"));
    // Without this the handshake would accept any certificate, and an open session would prove
    // nothing.
    trust.set_verify_mode(boost::asio::ssl::verify_peer);
    WssPeer host(relay.ws_port, &trust);
    ASSERT_TRUE(host.open());
    UdpPeer player(relay.udp_port);
    ASSERT_EQ(hello(host, relay.ticket(6, 'h', 1)), 0);
    ASSERT_EQ(hello(player, relay.ticket(6, 'p', 2)), 0);
    player.send(payload("over udp"));
    EXPECT_EQ(next_data(host), framed(2, payload("over udp")));
    host.send(framed(2, payload("over wss")));
    EXPECT_EQ(next_data(player), payload("over wss"));

    // Plain WebSocket on the TLS port goes nowhere.
    WsPeer plain(relay.ws_port);
    EXPECT_FALSE(plain.open());
    // The relay may log the failure a little after the client sees it, so the counter is read
    // again until it changes.
    for (int i = 0; i < 100 && relay.counters().at("ws_handshake_failed") == 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(relay.counters().at("ws_handshake_failed"), 1u);
}

TEST(RelayProcess, FreshTicketTakesItsSlotOverAndEachTicketBindsAtMostItsCap) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start({"--max-binds-per-ticket", "1"}));
    UdpPeer host(relay.udp_port), first(relay.udp_port), second(relay.udp_port);
    ASSERT_EQ(hello(host, relay.ticket(21, 'h', 1)), 0);
    // Kept so that it can be presented again after the slot has moved on.
    const std::string old_ticket = relay.ticket(21, 'p', 2);
    ASSERT_EQ(hello(first, old_ticket), 0);
    // The node's holder comes back from another address with a ticket of its own.
    ASSERT_EQ(hello(second, relay.ticket(21, 'p', 2)), 0);
    first.send(payload("old address"));
    second.send(payload("new address"));
    // The old address sent first, so seeing "new address" as the host's next data shows that the
    // earlier datagram was dropped and not merely late.
    EXPECT_EQ(next_data(host), framed(2, payload("new address")));
    host.send(framed(2, payload("to the new one")));
    EXPECT_EQ(next_data(second), payload("to the new one"));
    // No filter here: the displaced address must receive nothing at all, neither data nor a
    // notice.
    EXPECT_FALSE(first.receive(100ms));
    // The old ticket has bound once, its cap.
    EXPECT_EQ(hello(first, old_ticket), int(WelcomeStatus::Replayed));
    EXPECT_EQ(relay.counters().at("dropped_unbound"), 1u);
}

TEST(RelayProcess, HellosFromOneAddressHaveABudget) {
    RelayProcess relay;
    ASSERT_TRUE(relay.start({"--hello-rate", "5"}));
    UdpPeer peer(relay.udp_port);
    const std::string bad = "t1.not.a.ticket";
    // Sent directly because hello() stops at the first answer, while this test needs an answer to
    // every one of the 50.
    for (int i = 0; i < 50; ++i) peer.send(relay::encode_hello(bad));
    std::map<int, int> answers;
    // Reading ends after 300 ms of silence.
    while (auto d = peer.receive(300ms)) {
        const auto c = relay::decode_control(*d);
        if (c && c->kind == relay::ControlKind::Welcome) ++answers[c->code];
    }
    EXPECT_GE(answers[int(WelcomeStatus::BadTicket)], 5);
    EXPECT_GE(answers[int(WelcomeStatus::RateLimited)], 1);
    // Going over the budget changes the answer but does not suppress it, so the two kinds together
    // must account for all 50. A status that never came counts as 0.
    EXPECT_EQ(answers[int(WelcomeStatus::BadTicket)] + answers[int(WelcomeStatus::RateLimited)], 50);
}
