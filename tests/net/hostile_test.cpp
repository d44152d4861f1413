// A host against clients that do not play fair, over real ENet sockets on 127.0.0.1: silent
// connections, a full room, a flood of bad messages, a peer that vanishes.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <memory>

#include "../../tools/netsim/raw_client.h"
#include "net/net_fixture.h"
#include "platform/engine/template.h"

namespace {

using net::MsgType;
using Clock = std::chrono::steady_clock;

class Hostile : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        make_templates();
        net->player_template = "ProbeTank";
        pump = [this] { frames(1); };
    }
    void host() {
        ASSERT_TRUE(net->start_host(0));
        frames(1);
    }
    // Connects and says hello; true once welcomed.
    bool join(RawClient& c) {
        if (!c.connect(net->port(), pump)) return false;
        c.hello();
        return c.wait(pump, [&] { return !c.of_type(uint16_t(MsgType::Welcome)).empty() ||
                                         !c.of_type(uint16_t(MsgType::Refuse)).empty(); }) &&
               !c.of_type(uint16_t(MsgType::Welcome)).empty();
    }
    // Runs host frames until `done` or `seconds` of real time passed.
    bool wait_for(const std::function<bool()>& done, double seconds, std::vector<RawClient*> poll = {}) {
        auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            for (auto* c : poll) c->poll();
            if (done()) return true;
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    std::function<void()> pump;
};

TEST_F(Hostile, SilentConnectionsLoseTheirPlaceAndARealPlayerGetsIn) {
    net->max_clients = 2;
    net->handshake_allowance = 2;
    net->hello_timeout = 0.5f;
    host();
    // Six connections that never say hello: ENet has room for four (two players and two
    // handshakes); the others are turned away at once.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(silent.back()->open(net->port()));
    }
    std::vector<RawClient*> polled;
    for (auto& s : silent) polled.push_back(s.get());
    ASSERT_TRUE(wait_for([&] { return logsink::count("no hello within 0.5 s") >= 4; }, 10, polled));
    EXPECT_TRUE(net->connections().empty());

    // Now two real players join; the third finds the room full.
    RawClient a, b, c;
    ASSERT_TRUE(join(a));
    ASSERT_TRUE(join(b));
    EXPECT_FALSE(join(c));
    ASSERT_EQ(c.of_type(uint16_t(MsgType::Refuse)).size(), 1u);
    net::RefuseMsg why;
    auto refusals = c.of_type(uint16_t(MsgType::Refuse));
    auto r = RawClient::body(refusals[0]);
    ASSERT_TRUE(net::read_refuse(r, why));
    EXPECT_EQ(why.reason, "the room is full");
    // The welcomed ones keep their places past the hello timeout.
    wait_for([] { return false; }, 0.7, {&a, &b});
    EXPECT_EQ(net->connections().size(), 2u);
}

TEST_F(Hostile, AFloodOfBadMessagesCostsAFewLinesAndNoPlayerIsHurt) {
    net->max_messages_per_second = 200;
    host();
    RawClient bad, good;
    ASSERT_TRUE(join(bad));
    ASSERT_TRUE(join(good));
    logsink::clear();
    // 300 packets, each of 50 frames that name no message, as fast as the socket takes them.
    NetWriter junk;
    for (int i = 0; i < 50; ++i) {
        NetWriter one;
        net::begin_call(one, net::kCommandMessage, int32_t(0x0BAD0000 + i), 1);
        net::finish_message(one);
        junk.write_bytes(one.bytes());
    }
    for (int i = 0; i < 300; ++i) bad.send(junk);
    // A packet larger than a peer may send is refused by the transport, whole.
    std::vector<uint8_t> huge(2 * 1024 * 1024, 0);
    bad.send(huge);
    wait_for([] { return false; }, 1.0, {&bad, &good});

    int lines = logsink::count("client 1");

    EXPECT_GT(lines, 0);
    EXPECT_LE(lines, 20) << "a flood must cost a bounded number of lines";
    EXPECT_TRUE(logsink::contains("Dropped messages from client 1: more than 200 a second"));
    EXPECT_EQ(logsink::count("client 2"), 0);
    // The host still serves the good client: it gets the world and its own player.
    good.ready_and_add_player();
    ASSERT_TRUE(wait_for([&] {
        for (auto& m : good.of_type(uint16_t(MsgType::Spawn))) {
            net::SpawnMsg s;
            auto r = RawClient::body(m);
            if (net::read_spawn(r, s) && (s.flags & net::kFlagLocalPlayer)) return true;
        }
        return false;
    }, 5, {&good}));
}

TEST_F(Hostile, APeerThatVanishesIsNoticedWithinItsTimeout) {
    net->peer_timeout = 1.0f;
    host();
    std::vector<uint32_t> left;
    net->on_client_left = [&](uint32_t c) { left.push_back(c); };
    RawClient gone;
    ASSERT_TRUE(join(gone));
    gone.vanish();
    auto start = Clock::now();
    ASSERT_TRUE(wait_for([&] { return !left.empty(); }, 8));
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(left, (std::vector<uint32_t>{1}));
}

}  // namespace
