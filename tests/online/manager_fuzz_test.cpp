// The real network manager, with the game's networked classes registered, fed mutated
// packets for a bounded time on both sides: as a host from a welcomed client, and as a client
// from its server. Seeds are whole valid frames (every game message and the layer's
// own); each packet is a few of them, then bytes flipped, cut, inserted or lengths rewritten.
// Nothing may crash (the sanitizer build runs this too), and each side must still work after.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "../../tools/netsim/raw_client.h"
#include "online/combat_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kBudget = std::chrono::seconds(4);  // per side
constexpr int kMaxPackets = 200000;                // every dropped one may leave a log line: keep the log small

std::vector<std::vector<uint8_t>> game_frames() {
    std::vector<std::vector<uint8_t>> out;
    for (auto& m : combat::messages())
        for (uint32_t id : {1u, 2u, 3u, 4u}) {
            std::vector<combat::ArgValue> args;
            for (auto& a : m.args)
                args.push_back({a.type, int(id) * 7 - 20, 0.5f * float(id), "Player " + std::to_string(id)});
            NetWriter w;
            if (combat::encode(m, id, args, w)) out.push_back(w.bytes());
        }
    return out;
}

std::vector<std::vector<uint8_t>> layer_frames() {
    std::vector<NetWriter> ws(16);
    net::write(ws[0], net::HelloMsg{net::kProtocolVersion, net::class_signatures()});
    net::write(ws[1], net::ReadyMsg{});
    net::write(ws[2], net::AddPlayerMsg{});
    net::write(ws[3], net::TransformMsg{3, {1, 0, 2}, {0, 0, 0, 1}});
    net::write(
        ws[4], net::TransformsMsg{1000, {{3, true, {1, 0, 2}, {0, 0.7f, 0, 0.7f}}, {2, false, {5, 1, -4}, {0, 0, 0, 1}}}}, net::Bounds{});
    net::write(ws[5], net::ResumeMsg{});
    std::vector<uint8_t> state = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::span<const uint8_t>> states{state, state, state, state, state};
    net::write(ws[6], net::SpawnMsg{9, "TestPlayer", {1, 0, 1}, {0, 0, 0, 1}, net::kFlagLocalPlayer, states});
    net::write(ws[7], net::SpawnMsg{10, "GameManager", {0, 0, 0}, {0, 0, 0, 1}, 0, {states[0]}});
    net::write(ws[8], net::StateMsg{9, {{0, state}}});
    net::write(ws[9], net::OwnerMsg{9, net::kFlagAuthority});
    net::write(ws[10], net::DestroyMsg{10});
    net::write(ws[11], net::WelcomeMsg{4});
    net::write(ws[12], net::SessionMsg{});
    net::write(ws[13], net::SpawnSceneMsg{11, "/Nowhere#0", 0, {state}});
    NetWriter player_full;
    player_state::write(player_full, {false, 100, "New Player"}, 0, true);
    net::write(ws[14], net::SpawnMsg{12, "TestPlayer", {2, 0, 2}, {0, 0, 0, 1}, 0, {player_full.bytes(), {}, {}, {}, {}}});
    NetWriter delta;
    player_state::write(delta, {true, 0, "Zed"}, 7, false);
    net::write(ws[15], net::StateMsg{12, {{0, delta.bytes()}}});
    std::vector<std::vector<uint8_t>> out;
    for (auto& w : ws) out.push_back(w.bytes());
    return out;
}

class Mutator {
public:
    explicit Mutator(uint32_t seed) : rng_(seed) {
        for (auto& f : game_frames()) seeds_.push_back(f);
        for (auto& f : layer_frames()) seeds_.push_back(f);
    }
    std::vector<uint8_t> next() {
        std::vector<uint8_t> p;
        int parts = pick(1, 3);
        for (int i = 0; i < parts; ++i) {
            auto& s = seeds_[size_t(pick(0, int(seeds_.size()) - 1))];
            p.insert(p.end(), s.begin(), s.end());
        }
        int changes = pick(0, 4);
        for (int i = 0; i < changes && !p.empty(); ++i) {
            size_t at = size_t(pick(0, int(p.size()) - 1));
            switch (pick(0, 5)) {
            case 0: p[at] ^= uint8_t(1u << pick(0, 7)); break;
            case 1: p[at] = std::array<uint8_t, 6>{0, 1, 0x7F, 0xF0, 0xFB, 0xFF}[size_t(pick(0, 5))]; break;
            case 2: p.resize(at); break;
            case 3: p.insert(p.begin() + long(at), uint8_t(pick(0, 255))); break;
            case 4: p[at] = uint8_t(pick(0, 255)); break;
            case 5:
                if (p.size() >= 2) {  // a length field that lies
                    p[0] = uint8_t(pick(0, 255));
                    p[1] = uint8_t(pick(0, 3));
                }
                break;
            }
        }
        return p;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::mt19937 rng_;
    std::vector<std::vector<uint8_t>> seeds_;
};

class ManagerFuzz : public CombatTest {};

TEST_F(ManagerFuzz, TheHostTakesMutatedPacketsFromAWelcomedClientAndStillServes) {
    net->max_messages_per_second = 10000;  // let the packets through to the handlers
    ASSERT_TRUE(net->start_host(0));
    frames(1);
    RawClient client;
    auto pump = [this] { frames(1); };
    ASSERT_TRUE(client.connect(net->port(), pump));
    client.hello();
    ASSERT_TRUE(client.wait(pump, [&] { return !client.of_type(net::SceneMsg::type).empty(); }));
    client.ready_and_add_player();
    ASSERT_TRUE(client.wait(pump, [&] { return net->find(2) != nullptr; }));
    uint32_t connection = net->connections().at(0);

    Mutator m(20261224);
    auto end = Clock::now() + kBudget;
    int packets = 0;
    for (; packets < kMaxPackets && Clock::now() < end; ++packets) {
        net->receive(connection, m.next());
        if (packets % 64 == 0) {
            // The host's message cap refills in real time: a pause lets more reach the handlers.
            frames(1);
            client.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_GT(packets, 1000);
    frames(2);
    // Still a host that takes a new player in.
    ASSERT_TRUE(net::server_active());
    RawClient second;
    ASSERT_TRUE(second.connect(net->port(), pump));
    second.hello();
    ASSERT_TRUE(second.wait(pump, [&] { return !second.of_type(net::WelcomeMsg::type).empty(); }));
}

TEST_F(ManagerFuzz, TheClientTakesMutatedPacketsFromItsServerAndStillFollows) {
    ASSERT_TRUE(net->register_spawnable("TestPlayer"));
    ASSERT_TRUE(net->start_client("127.0.0.1", 9));  // nothing listens: the packets stand in for a server
    auto deliver = [&](const NetWriter& w) { net->receive(0, w.bytes()); };
    NetWriter hello;
    net::write(hello, net::WelcomeMsg{4});
    net::write(hello, net::SessionMsg{});
    net::write(hello, net::SceneMsg{-1});
    deliver(hello);
    ASSERT_TRUE(net->ready());

    Mutator m(7);
    auto end = Clock::now() + kBudget;
    int packets = 0;
    for (; packets < kMaxPackets && Clock::now() < end; ++packets) {
        std::vector<uint8_t> p = m.next();
        // Scene changes load real scene files, a refusal ends the client: both have tests of
        // their own, and here they would only slow the run or stop it.
        bool skip = false;
        net::for_each_message(
            p,
            [&](std::span<const uint8_t> msg) {
                uint16_t type = uint16_t(msg[2] | msg[3] << 8);
                skip = skip || type == net::SceneMsg::type || type == net::RefuseMsg::type;
            },
            nullptr);
        if (skip) continue;
        net->receive(0, p);
        if (packets % 64 == 0) frames(1);
    }
    EXPECT_GT(packets, 1000);
    frames(2);
    ASSERT_TRUE(net->client_active());
    // Still follows its server: a fresh spawn arrives whole.
    NetWriter full;
    player_state::write(full, {false, 100, "Still here"}, 0, true);
    NetWriter spawn;
    ASSERT_TRUE(
        net::write(spawn, net::SpawnMsg{5000, "TestPlayer", {3, 0, 3}, {0, 0, 0, 1}, 0, {full.bytes(), {}, {}, {}, {}}}));
    deliver(spawn);
    NetIdentity* id = net->find(5000);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->find_component<Player>()->username, "Still here");
}

}  // namespace
