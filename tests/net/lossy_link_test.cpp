// A host and a client over a bad link of our own on 127.0.0.1 (10% of datagrams lost each
// way, the rest held 50 to 150 ms and so out of order), in real time: commands and client
// calls all arrive, in order; the host shows the client's tank within a tank's length of
// where it truly is; no frame stalls.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "../../tools/netsim/lossy_relay.h"
#include "../../tools/netsim/raw_client.h"
#include "net/net_fixture.h"
#include "platform/engine/template.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr float kTankLength = 5.0f;  // metres
constexpr float kSpeed = 5.0f;       // m/s, a tank at full drive

class LossyLink : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        make_templates();
        Template::from_json("LinkTank", Json::parse(R"({"name": "LinkTank", "components": [{"type": "NetIdentity"},
            {"type": "NetTransform", "yaw_only": true, "max_speed": 8}, {"type": "Probe"}]})"));
        net->player_template = "LinkTank";
        net->auto_add_player = false;
        ASSERT_TRUE(net->start_host(0));
        frames(1);
        relay = std::make_unique<LossyRelay>(net->port(), LossyRelay::Link{0.1, 0.05, 0.15, 7});
        ASSERT_NE(relay->port(), 0);
        next = Clock::now();
    }
    // One host frame, paced to 60 a second of real time so that the engine's clock and the
    // link's delays run alike.
    void step() {
        auto start = Clock::now();
        frames(1);
        longest_frame = std::max(longest_frame, std::chrono::duration<double>(Clock::now() - start).count());
        next += std::chrono::microseconds(16667);
        std::this_thread::sleep_until(next);
    }
    std::unique_ptr<LossyRelay> relay;
    Clock::time_point next;
    double longest_frame = 0;
};

TEST_F(LossyLink, CallsArriveInOrderTheTankStaysCloseAndNothingStalls) {
    RawClient client;
    auto pump = [this] { step(); };
    ASSERT_TRUE(client.connect(relay->port(), pump, 900));
    client.hello();
    ASSERT_TRUE(client.wait(
        pump, [&] { return !client.of_type(net::WelcomeMsg::type).empty(); }, 900));
    client.ready_and_add_player();
    ASSERT_TRUE(client.wait(
        pump, [&] { return net->find(1) != nullptr; }, 900));
    NetIdentity* tank = net->find(1);
    Probe* probe = tank->find_component<Probe>();
    // An object no client owns: a call about it waits for the tick, one about the client's
    // tank leaves at once, and the one that waits must not be overtaken.
    ASSERT_TRUE(net->register_spawnable("Crate"));
    Template crate_template = Template::find("Crate");
    SceneObject* crate_object = instantiate(crate_template, {0, 0, 0}, identity_rotation());
    ASSERT_TRUE(net->spawn(crate_object, crate_template));
    Probe* crate = crate_object->get_component<Probe>();

    // Six seconds of play: the client drives in a straight line at full speed and sends its
    // transform each tick (10 a second), a command every half second; the host calls back
    // twelve times a second, about the crate and, a frame later, about the client's tank.
    constexpr int kFrames = 360, kWarmup = 90;
    auto true_position = [](double t) { return Vec3{-15 + kSpeed * float(t), 0, 3}; };
    int pokes = 0, echoes = 0;
    float worst = 0;
    for (int f = 0; f < kFrames; ++f) {
        double t = f / 60.0;
        if (f % 6 == 0) {
            client.poll();
            Vec3 p = true_position(t);
            NetWriter w;
            net::write(w, net::TransformsMsg{uint32_t(t * 1000), {{1, true, {p.x, p.y, p.z}, {0, 0, 0, 1}}}}, net::Bounds{});
            client.queue(w, 1);
            if (f % 30 == 0) {
                NetWriter c;
                net::begin_call(c, net::kCommandMessage, Probe::kCmdCmdPoke, 1);
                c.write_int32(++pokes);
                net::finish_message(c);
                client.queue(c);
            }
            client.flush();
        }
        if (f % 10 == 3) crate->RpcEcho(++echoes, "with the tick");
        if (f % 10 == 4) probe->RpcEcho(++echoes, "at once");
        step();
        // The host shows the tank a fixed little while behind; compare with where it was then
        // and now, and keep the worse.
        if (f >= kWarmup)
            worst = std::max(worst, glm::length(tank->object().position() - true_position((f + 1) / 60.0)));
    }
    // Whatever is still on its way arrives within a few seconds.
    auto pokes_seen = [&] {
        int n = 0;
        for (auto& e : Probe::events) n += e.rfind("poke ", 0) == 0;
        return n;
    };
    auto echoes_seen = [&] {
        std::vector<int> got;
        for (auto& m : client.of_type(net::kClientCallMessage)) {
            NetReader r = RawClient::body(m);
            r.read_packed();
            r.read_identity();
            got.push_back(r.read_int32());
        }
        return got;
    };
    ASSERT_TRUE(client.wait(
        pump, [&] { return pokes_seen() == pokes && int(echoes_seen().size()) == echoes; }, 300));

    std::vector<std::string> want_pokes;
    for (int k = 1; k <= pokes; ++k) want_pokes.push_back("poke " + std::to_string(k) + " on 1");
    std::vector<std::string> got_pokes;
    for (auto& e : Probe::events)
        if (e.rfind("poke ", 0) == 0) got_pokes.push_back(e);
    EXPECT_EQ(got_pokes, want_pokes);
    std::vector<int> want_echoes;
    for (int k = 1; k <= echoes; ++k) want_echoes.push_back(k);
    EXPECT_EQ(echoes_seen(), want_echoes);

    EXPECT_LT(worst, kTankLength) << "the shown tank strayed from the true one";
    EXPECT_LT(longest_frame, 0.1) << "a frame stalled";
    EXPECT_GT(relay->dropped(), 0u);  // the link did lose datagrams
}

}  // namespace
