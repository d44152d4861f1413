// A player's tank driving at full speed and firing ahead is never pushed by its own shells.
// The host is a process of its own (forked before either side makes its engine), on the match
// scene with the game's tank; this process is the player, a real client over ENet on
// 127.0.0.1 through a relay that holds each datagram 40 ms, as a phone's link does. A shell the host spawned where its
// own copy of the tank stood, a little behind the real one, would start inside the moving tank on the player's screen
// and shove it aside.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "../../tools/netsim/lossy_relay.h"
#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/input/input.h"
#include "platform/net/replication.h"
#include "platform/physics/physics.h"
#include "platform/prefs/preference_store.h"
#include "platform/ui/widgets.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMatchScene = 11;
constexpr float kDt = 1.0f / 60.0f;

void make_peer(Engine& engine, Replication*& net) {
    engine.add_system<PhysicsWorld>();
    net = &engine.add_system<Replication>();
    net->player_template = "NetPlayerTank";
    net->register_spawnable("NetShell");
    net->register_spawnable("TankArrival");
}

// Frames at 60 a second of real time, so that the network's clocks run as the engine's does.
class Pace {
public:
    void operator()(Engine& e) {
        e.step_frame();
        next_ += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next_);
        if (Clock::now() > next_ + std::chrono::milliseconds(100)) next_ = Clock::now();
    }

private:
    Clock::time_point next_ = Clock::now();
};

// The host: says its port on `port_out`, starts the match once the player is in, and stops
// when `quit_in` closes (or after 30 s).
[[noreturn]] void run_host(int port_out, int quit_in) {
    logsink::set_echo(false);
    EngineOptions o;
    o.fixed_dt = kDt;
    int status = 1;
    {
        Engine engine(o);
        Replication* net = nullptr;
        make_peer(engine, net);
        if (net->start_host(0, "127.0.0.1", kMatchScene)) {
            uint16_t port = net->port();
            if (::write(port_out, &port, sizeof port) == sizeof port) status = 0;
            ::close(port_out);
            Pace pace;
            bool started = false;
            for (int f = 0; f < 30 * 60; ++f) {
                pollfd p{quit_in, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0) break;  // the player is done: its end closed
                if (!started && GameManagerNet::GetAllPlayers().size() == 2)
                    if (SceneObject* b = engine.find_path("/Lobby/LobbyPanel/Box/StartButton"))
                        if (auto* button = b->get_component<Button>()) started = button->press();
                pace(engine);
            }
            net->stop();
        }
    }
    set_prefs(nullptr);  // the match's temporary preference store goes too: _exit runs no destructors
    ::_exit(status);
}

TEST(ShooterPush, AMovingShooterIsNeverPushedByItsOwnShells) {
    int port_pipe[2], quit_pipe[2];
    ASSERT_EQ(::pipe(port_pipe), 0);
    ASSERT_EQ(::pipe(quit_pipe), 0);
    pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        ::close(port_pipe[0]);
        ::close(quit_pipe[1]);
        run_host(port_pipe[1], quit_pipe[0]);
    }
    ::close(port_pipe[1]);
    ::close(quit_pipe[0]);
    uint16_t port = 0;
    ASSERT_EQ(::read(port_pipe[0], &port, sizeof port), ssize_t(sizeof port)) << "the host did not start";
    ::close(port_pipe[0]);

    logsink::set_echo(false);
    input::reset();
    EngineOptions o;
    o.fixed_dt = kDt;
    std::vector<Vec3> path;
    int shells = 0;
    float speed = 0;
    {
        Engine engine(o);
        Replication* net = nullptr;
        make_peer(engine, net);
        net::SessionMsg session;  // its table names the spawns' templates
        net->capture = [&](const CaptureRecord& r) {
            if (r.sent || r.bytes.size() < 4) return;
            NetReader body(r.bytes, net::kHeaderBytes);
            uint16_t type = uint16_t(r.bytes[2] | r.bytes[3] << 8);
            if (type == net::SessionMsg::type) net::read(body, session);
            net::SpawnMsg s;
            if (type != net::SpawnMsg::type || !net::read(body, s, session.bounds)) return;
            size_t place = s.template_index;
            if (place > 0 && place <= session.templates.size() && session.templates[place - 1] == "NetShell") ++shells;
        };
        LossyRelay link(port, {0, 0.04, 0.04, 1});
        ASSERT_NE(link.port(), 0);
        ASSERT_TRUE(net->start_client("127.0.0.1", link.port()));
        Pace pace;
        Player* me = nullptr;
        for (int f = 0; f < 900 && !me; ++f) {
            pace(engine);
            for (Player* p : GameManagerNet::GetAllPlayers())
                if (p->is_local_player()) me = p;
        }
        ASSERT_NE(me, nullptr) << "no tank of our own";
        for (int f = 0; f < 60; ++f) pace(engine);  // the match starts, the tank settles

        // Full speed along +x across the open north-east, firing straight ahead all the way.
        speed = me->object().get_component<CharacterController>() ? 6.0f : 0;
        input::set_override(kAxisDriveX, 1);
        input::set_override(kAxisFireX, 1);
        for (int f = 0; f < 120; ++f) {
            pace(engine);
            path.push_back(me->position());
        }
        input::reset();
        for (int f = 0; f < 30; ++f) pace(engine);  // the last shells arrive
        net->stop();
    }
    ::close(quit_pipe[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    ASSERT_GT(speed, 0);
    EXPECT_GE(shells, 4) << "shells fired as the tank drove";
    // Each frame the tank goes its speed's step along x and nowhere else.
    float worst = 0;
    for (size_t i = 1; i < path.size(); ++i) {
        Vec3 step = path[i] - path[i - 1];
        worst = std::max(worst, glm::length(step - Vec3{speed * kDt, 0, 0}));
    }
    EXPECT_LT(worst, 0.02f) << "the tank was pushed";
    EXPECT_LT(std::fabs(path.back().z - path.front().z), 0.02f);
}

}  // namespace
