// A host whose own frames stand still for longer than its peer timeout (a page in a hidden
// tab, a busy machine) against a player in another process that keeps answering all the
// while, over real ENet sockets on 127.0.0.1: the player keeps its place; a player that has
// really gone quiet is still dropped, after the timeout of time the host was running.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../../tools/netsim/raw_client.h"
#include "net/net_fixture.h"
#include "platform/engine/template.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The player's process: joins, then reads and answers every few milliseconds until told to
// go quiet (a byte on `orders`), when it vanishes without a word; it ends when `orders`
// closes. Its own ENet waits far longer than the host's stall for an answer.
[[noreturn]] void run_player(uint16_t port, int orders) {
    RawClient c;
    auto idle = [] { std::this_thread::sleep_for(1ms); };
    if (!c.connect(port, idle, 3000)) ::_exit(2);
    c.hello();
    c.ready_and_add_player();
    bool answering = true;
    for (int i = 0; i < 60 * 1000; ++i) {  // a minute at most
        pollfd p{orders, POLLIN, 0};
        if (::poll(&p, 1, answering ? 2 : 50) > 0) {
            char b = 0;
            if (::read(orders, &b, 1) != 1) break;  // closed: the test is over
            c.vanish();
            answering = false;
        }
        if (answering) c.poll();
    }
    ::_exit(0);
}

class StalledHost : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        make_templates();
        net->player_template = "ProbeTank";
        net->peer_timeout = 1.0f;
        net->tick_rate = 60;  // every frame sends what it queued
        ASSERT_TRUE(net->register_spawnable("Crate"));
        net->on_client_left = [this](uint32_t) { ++left; };
        ASSERT_TRUE(net->start_host(0));
        frames(1);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        player = ::fork();
        ASSERT_GE(player, 0);
        if (player == 0) {
            ::close(fds[1]);
            run_player(net->port(), fds[0]);
        }
        ::close(fds[0]);
        orders = fds[1];
        ASSERT_TRUE(run_for(20s, [&] { return net->players() == 1; })) << "the player did not get in";
    }
    void TearDown() override {
        if (orders >= 0) ::close(orders);
        if (player > 0) {
            ::kill(player, SIGKILL);
            ::waitpid(player, nullptr, 0);
        }
        NetTest::TearDown();
    }

    // Host frames, a couple of milliseconds apart, until `done` or `most` of real time.
    bool run_for(Clock::duration most, const std::function<bool()>& done = [] { return false; }) {
        for (auto end = Clock::now() + most; Clock::now() < end;) {
            frames(1);
            if (done()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return done();
    }
    // The host's last frame sends the player something reliably, as a host in a match always
    // has, and then its loop stands still: no frame, nothing read or sent. The answer waits.
    void stall() {
        Template crate = Template::find("Crate");
        ASSERT_TRUE(net->spawn(instantiate(crate, {0, 0, 0}, identity_rotation()), crate));
        frames(1);
        std::this_thread::sleep_for(2500ms);
    }
    void tell_player_to_go_quiet() { ASSERT_EQ(::write(orders, "q", 1), 1); }

    int left = 0;
    pid_t player = -1;
    int orders = -1;
};

TEST_F(StalledHost, APlayerThatAnsweredThroughTheHostsStallKeepsItsPlace) {
    run_for(300ms);  // the match under way, reliable traffic both ways
    stall();
    run_for(2s);  // twice the timeout of running time
    EXPECT_EQ(left, 0) << "the host dropped a player whose answers were waiting to be read";
    EXPECT_EQ(net->players(), 1);
}

TEST_F(StalledHost, APlayerThatWentQuietIsStillDroppedAfterTheTimeoutOfRunningTime) {
    run_for(300ms);
    tell_player_to_go_quiet();
    stall();
    frames(1);
    EXPECT_EQ(left, 0) << "the stall itself counted as the player's silence";
    EXPECT_TRUE(run_for(10s, [&] { return left == 1; })) << "a player gone quiet was never dropped";
    EXPECT_EQ(net->players(), 0);
}

}  // namespace
