// ENet through a real tank-relay, with the relay legs under ENet's sockets: a host's relayed
// players are ENet peers of their own beside direct ones, refusals say why, and a relay that
// stops or dies is noticed by both ends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/enet_setup.h"
#include "platform/net/relay_leg.h"
#include "relay/relay_fixture.h"

namespace {

using net::RelayLeg;
using relay_test::RelayProcess;
using namespace std::chrono_literals;

// ENet keeps the port in host byte order, so no swap is needed. Port 0 lets the system pick a free
// port when the host binds, and ENet then stores the real one in the host's address.
ENetAddress loopback(uint16_t port) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    return a;
}

// One ENet host of ours with what it has been told, serviced by the test's loop.
struct Peer {
    ENetHost* host = nullptr;
    // Shared with the ENet host, so a test can read the leg's state and counters while the host
    // runs over it. Null gives a plain ENet host with no relay.
    std::shared_ptr<RelayLeg> leg;
    // Grows by one with each connect event and is never trimmed on a disconnect, so its size
    // counts connections made, not those still up. The pointers belong to the ENet host and die
    // with it.
    std::vector<ENetPeer*> connected;
    std::vector<std::string> received;
    int disconnects = 0;

    // The members are initialised before the body runs, so create_host is given the stored leg,
    // not the parameter that was moved from.
    Peer(const ENetAddress* bind, std::shared_ptr<RelayLeg> l) : leg(std::move(l)) {
        host = net::create_host(bind, 8, leg);
    }
    // Runs before the members are released, so the ENet host is gone before this object lets go of
    // its leg.
    ~Peer() {
        if (host) enet_host_destroy(host);
    }
    // Two copies would destroy the same ENet host. This also leaves no implicit move, which is why
    // the helpers below return peers by unique_ptr.
    Peer(const Peer&) = delete;
    void service() {
        ENetEvent e;
        // A zero timeout takes what is ready without waiting. The cap of 1000 events gives the
        // other peers their turn even if events keep coming.
        for (int i = 0; i < 1000 && enet_host_service(host, &e, 0) > 0; ++i) {
            if (e.type == ENET_EVENT_TYPE_CONNECT) connected.push_back(e.peer);
            if (e.type == ENET_EVENT_TYPE_DISCONNECT) ++disconnects;
            if (e.type == ENET_EVENT_TYPE_RECEIVE) {
                // The bytes are copied by length before the packet is destroyed, since a received
                // packet is the caller's to free.
                received.emplace_back(reinterpret_cast<const char*>(e.packet->data), e.packet->dataLength);
                enet_packet_destroy(e.packet);
            }
        }
    }
    // Only queues the packet; it leaves when this peer's host is next serviced, so a test must
    // keep running the loop after sending.
    void send(ENetPeer* to, const std::string& text) {
        enet_peer_send(to, 0, enet_packet_create(text.data(), text.size(), ENET_PACKET_FLAG_RELIABLE));
    }
};

class RelayLegTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(net::enet_ready());
        ASSERT_TRUE(relay.start({}, false)) << relay.log();
        relay_address = loopback(relay.udp_port);
        // The remainder is 0 to 999,999,999, so the room is 1 to 1,000,000,000 and never 0: a draw
        // of 1,000,000,000 gives 0 + 1 = 1.
        room = relay_test::random_u64() % 1'000'000'000 + 1;
    }
    std::shared_ptr<RelayLeg> leg(RelayLeg::Role role, const std::string& ticket) {
        return std::make_shared<RelayLeg>(role, relay_address, ticket);
    }
    // Bound to loopback with a port of the system's choosing, so a direct player can reach the
    // same socket that the leg uses.
    std::unique_ptr<Peer> host_peer(const std::string& ticket) {
        ENetAddress any = loopback(0);
        return std::make_unique<Peer>(&any, leg(RelayLeg::Role::Host, ticket));
    }
    std::unique_ptr<Peer> player(uint16_t node) {
        return std::make_unique<Peer>(nullptr, leg(RelayLeg::Role::Player, relay.ticket(room, 'p', node)));
    }
    // Services every peer until `done` or about 10 seconds.
    bool until(const std::vector<Peer*>& peers, const std::function<bool()>& done) {
        // 2000 rounds of 5 ms make the 10 seconds, plus the time spent servicing. All runs on one
        // thread, so a peer left out of the list stands still meanwhile.
        for (int i = 0; i < 2000; ++i) {
            for (Peer* p : peers) p->service();
            // Asked after servicing and before sleeping, so a condition that is already met costs
            // no wait.
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    static std::string address_text(const ENetAddress& a) {
        char ip[64] = {};
        enet_address_get_host_ip(&a, ip, sizeof ip);
        return std::string(ip) + ":" + std::to_string(a.port);
    }

    RelayProcess relay;
    ENetAddress relay_address{};
    uint64_t room = 0;
};

TEST_F(RelayLegTest, RelayedPlayersAreENetPeersOfTheirOwnOnTheHostBesideADirectOne) {
    auto host = host_peer(relay.ticket(room, 'h', 0));
    // Servicing alone brings the host's leg up. It must be open before players dial, because a
    // player whose room has no host is refused.
    ASSERT_TRUE(until({host.get()}, [&] { return host->leg->state() == RelayLeg::State::Open; })) << relay.log();

    auto one = player(1), two = player(2);
    Peer direct(nullptr, nullptr);
    ENetAddress host_port = loopback(host->host->address.port);
    // Relayed players aim ENet at the relay's address, while the direct one below uses the host's
    // own port.
    ASSERT_TRUE(enet_host_connect(one->host, &relay_address, net::kChannelCount, 0));
    ASSERT_TRUE(enet_host_connect(two->host, &relay_address, net::kChannelCount, 0));
    ASSERT_TRUE(enet_host_connect(direct.host, &host_port, net::kChannelCount, 0));
    std::vector<Peer*> all{host.get(), one.get(), two.get(), &direct};
    ASSERT_TRUE(until(all, [&] {
        // Both ends must report the connection, since the sends further down use the peer pointers
        // each side collected.
        return host->connected.size() == 3 && one->connected.size() == 1 && two->connected.size() == 1 &&
               direct.connected.size() == 1;
    })) << relay.log();

    std::vector<std::string> seen;
    for (ENetPeer* p : host->connected) seen.push_back(address_text(p->address));
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].rfind("127.0.0.1:", 0), 0u);  // the direct one, as it is
    EXPECT_EQ(seen[1], "240.0.0.1:1");
    EXPECT_EQ(seen[2], "240.0.0.2:1");
    EXPECT_EQ(one->leg->state(), RelayLeg::State::Open);

    // Both ways, each to its own peer, a packet larger than one datagram among them.
    std::string big(5000, 'x');
    // Each text names the address it was sent to, so a message delivered to the wrong player shows
    // in the comparison.
    for (ENetPeer* p : host->connected) host->send(p, "to " + address_text(p->address));
    one->send(one->connected[0], "from one");
    two->send(two->connected[0], big);
    ASSERT_TRUE(until(all, [&] { return host->received.size() == 2 && one->received.size() == 1 && two->received.size() == 1; }));
    EXPECT_EQ(one->received[0], "to 240.0.0.1:1");
    EXPECT_EQ(two->received[0], "to 240.0.0.2:1");
    // Two senders may arrive in either order; "from one" sorts before the run of x.
    std::sort(host->received.begin(), host->received.end());
    EXPECT_EQ(host->received[0], "from one");
    EXPECT_EQ(host->received[1], big);
    // Through the relay the framing is what the host's leg adds; a player's datagrams go as they are.
    EXPECT_GT(host->leg->wire_bytes(), host->leg->enet_bytes());
    EXPECT_EQ(one->leg->wire_bytes(), one->leg->enet_bytes());
}

TEST_F(RelayLegTest, ARefusedLegSaysWhyAndItsENetNeverConnects) {
    RelayProcess small;
    ASSERT_TRUE(small.start({"--max-rooms", "1"}, false)) << small.log();
    ENetAddress small_address = loopback(small.udp_port);
    ENetAddress any = loopback(0);
    Peer first(&any, std::make_shared<RelayLeg>(RelayLeg::Role::Host, small_address, small.ticket(room, 'h', 0)));
    // The only room must be taken before the cases run, or the last one would find space.
    ASSERT_TRUE(until({&first}, [&] { return first.leg->state() == RelayLeg::State::Open; }));

    RelayProcess other;  // its secret is not this relay's
    ASSERT_TRUE(other.start({}, false));
    struct Case {
        const char* what;
        ENetAddress at;
        RelayLeg::Role role;
        std::string ticket;
        relay::WelcomeStatus expected;
    };
    // The forged and expired tickets also name a room with no host on this relay, yet their
    // expected answers concern the ticket, so the ticket has to be judged before the room.
    const Case cases[] = {
        {"a player of a room with no host here", relay_address, RelayLeg::Role::Player, relay.ticket(room + 1, 'p', 1),
         relay::WelcomeStatus::NoRoom},
        {"a forged ticket", relay_address, RelayLeg::Role::Player, other.ticket(room, 'p', 1),
         relay::WelcomeStatus::BadTicket},
        {"an expired ticket", relay_address, RelayLeg::Role::Player, relay.ticket(room, 'p', 1, -5),
         relay::WelcomeStatus::Expired},
        {"a second room on a full relay", small_address, RelayLeg::Role::Host, small.ticket(room + 1, 'h', 0),
         relay::WelcomeStatus::RelayFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer p(nullptr, std::make_shared<RelayLeg>(c.role, c.at, c.ticket));
        ASSERT_TRUE(enet_host_connect(p.host, &c.at, net::kChannelCount, 0));
        // Waits for any state but Dialing, so a wrong outcome fails at once in the next check
        // instead of running out the time. The first host is serviced too, to keep its room held.
        ASSERT_TRUE(until({&p, &first}, [&] { return p.leg->state() != RelayLeg::State::Dialing; }));
        EXPECT_EQ(p.leg->state(), RelayLeg::State::Refused);
        EXPECT_EQ(p.leg->refusal(), uint8_t(c.expected));
        // About 100 ms more of servicing, so that a connection arriving after the refusal would
        // still be caught.
        for (int i = 0; i < 20; ++i) p.service(), first.service(), std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(p.connected.empty());
    }
}

TEST_F(RelayLegTest, ARelayThatStopsClosesBothLegs) {
    auto host = host_peer(relay.ticket(room, 'h', 0));
    auto one = player(1);
    ASSERT_TRUE(until({host.get()}, [&] { return host->leg->state() == RelayLeg::State::Open; }));
    ASSERT_TRUE(enet_host_connect(one->host, &relay_address, net::kChannelCount, 0));
    ASSERT_TRUE(until({host.get(), one.get()}, [&] { return one->connected.size() == 1; }));

    // SIGTERM can be handled, so the relay gets to tell both legs why it closes before it exits.
    relay.process.stop(SIGTERM);
    ASSERT_TRUE(until({host.get(), one.get()}, [&] {
        return one->leg->state() == RelayLeg::State::Closed && host->leg->state() == RelayLeg::State::Closed;
    }));
    EXPECT_EQ(one->leg->close_reason(), uint8_t(relay::CloseReason::ShuttingDown));
    EXPECT_EQ(host->leg->close_reason(), uint8_t(relay::CloseReason::ShuttingDown));
}

// A host whose frames stand still for longer than its leg's silence limit (a busy machine, a
// long load) wakes with its leg open, whether players were talking through the relay all the
// while or nobody was: it reads what arrived and says its keep-alive before it judges.
TEST_F(RelayLegTest, AHostLegThatStoodStillPastItsSilenceLimitStaysOpen) {
    for (bool with_player : {false, true}) {
        SCOPED_TRACE(with_player ? "a player talking through the relay" : "nobody else");
        // Both rounds share one relay, so a new number keeps the second host apart from the first
        // round's room.
        ++room;
        auto host = host_peer(relay.ticket(room, 'h', 0));
        ASSERT_TRUE(until({host.get()}, [&] { return host->leg->state() == RelayLeg::State::Open; }));
        auto one = player(1);
        std::vector<Peer*> both{host.get(), one.get()};
        if (with_player) {
            ASSERT_TRUE(enet_host_connect(one->host, &relay_address, net::kChannelCount, 0));
            ASSERT_TRUE(until(both, [&] { return one->connected.size() == 1 && host->connected.size() == 1; }));
        }
        // 6.5 s without a service of the host; the player's keeps going.
        for (auto end = std::chrono::steady_clock::now() + 6500ms; std::chrono::steady_clock::now() < end;) {
            if (with_player) one->service();
            std::this_thread::sleep_for(5ms);
        }
        // A single service call, as the first frame after a stall would make; the leg must come
        // through it still open.
        host->service();
        EXPECT_EQ(host->leg->state(), RelayLeg::State::Open) << "lost on waking";
        // And it stays so past its next keep-alives.
        for (auto end = std::chrono::steady_clock::now() + 4500ms; std::chrono::steady_clock::now() < end;) {
            for (Peer* p : both) p->service();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(host->leg->state(), RelayLeg::State::Open) << relay.log();
    }
}

TEST_F(RelayLegTest, AHostLegWhoseRelayDiesSilentlyIsLostAndDialsAgainWithAFreshTicket) {
    auto host = host_peer(relay.ticket(room, 'h', 0));
    ASSERT_TRUE(until({host.get()}, [&] { return host->leg->state() == RelayLeg::State::Open; }));
    // SIGKILL cannot be caught, so no closing message is sent and the leg can learn of it only
    // from silence. Hence Lost is expected here, not Closed.
    relay.process.stop(SIGKILL);
    // Its keep-alives go unanswered for the silence limit.
    ASSERT_TRUE(until({host.get()}, [&] { return host->leg->state() == RelayLeg::State::Lost; }));

    RelayProcess again;
    ASSERT_TRUE(again.start({}, false));
    ENetAddress again_address = loopback(again.udp_port);
    // The new relay has its own port and secret, so both address and ticket are replaced. The leg
    // object and the ENet host above it stay the same.
    host->leg->redial(again_address, again.ticket(room, 'h', 0));
    ASSERT_TRUE(until({host.get()}, [&] { return host->leg->state() == RelayLeg::State::Open; })) << again.log();

    Peer one(nullptr, std::make_shared<RelayLeg>(RelayLeg::Role::Player, again_address, again.ticket(room, 'p', 1)));
    ASSERT_TRUE(enet_host_connect(one.host, &again_address, net::kChannelCount, 0));
    // No player had connected before the relay died, so a count of 1 on the host can only come
    // through the redialled leg.
    ASSERT_TRUE(until({host.get(), &one}, [&] { return one.connected.size() == 1 && host->connected.size() == 1; }));
}

}  // namespace
