// Network benchmarks: encoding and decoding RpcTakeDamage, Player's delta state and the
// layer's transforms and spawn, the
// bytes a host and each of 7 clients send one another in a simulated 8-player match (moving
// tanks with transform sync, shots that spawn ballistic bullets, damage calls and health
// state), directly and with every client through a relay (a relay server in a thread of its
// own), alternated; and the same match with the game's own tank, shooters and match scene.
// Every player's tank sends its transform at the game tank's rate. Bytes are counted as
// net_latency counts them: each datagram as it leaves for the wire (an acknowledgement that
// rode in a later datagram is counted there), with its UDP and IP headers; each match prints
// "host_to_client_Bps=... client_to_host_Bps=...".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "../tools/netsim/raw_client.h"
#include "bench_relay.h"
#include "offline/Gun.h"
#include "online/combat/Player.h"
#include "online/combat/playershootNet.h"
#include "online/rooms/LobbyPanel.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/engine/template.h"
#include "platform/net/net_component.h"
#include "platform/net/replication.h"
#include "platform/net/net_start_position.h"
#include "platform/net/net_transform.h"
#include "platform/net/relay_leg.h"
#include "platform/physics/physics.h"

namespace {

// A relay in a thread of its own, limits out of the way, for the match through it.
class BenchRelay {
public:
    std::shared_ptr<net::RelayLeg> leg(net::RelayLeg::Role role, uint16_t node) const {
        ENetAddress a{};
        enet_address_set_host(&a, "127.0.0.1");
        a.port = relay_.port();
        char r = role == net::RelayLeg::Role::Host ? 'h' : 'p';
        return std::make_shared<net::RelayLeg>(role, a, relay_.ticket(1, r, node));
    }
    uint16_t port() const { return relay_.port(); }
    bool ok() const { return relay_.ok(); }

private:
    BenchRelayThread relay_{std::string(48, 'r')};
};

// What the byte figures count, said beside them.
constexpr const char* kWireNote = " (datagrams as sent on the wire, with UDP/IP headers)";

// The game tank's transform send rate (updates a second), as its template sets it: every
// player of these matches sends at it, as the game's own tank does.
float tank_send_rate() {
    std::ifstream in(Engine::instance().assets_dir() + "/templates/NetPlayerTank.json");
    Json tank = Json::parse(in, nullptr, false);
    if (tank.is_object())
        for (const Json& c : tank.value("components", Json::array()))
            if (c.value("type", "") == "NetTransform") return c.value("send_rate", NetTransform{}.send_rate);
    return NetTransform{}.send_rate;
}

// Connects `count` raw clients to the host, each through hello, scene and ready, and waits
// for each one's player object; returns why one could not, or null.
const char* join_players(Replication& net, const std::function<void()>& pump, int count,
                         std::vector<std::unique_ptr<RawClient>>& clients, std::vector<uint32_t>& mine,
                         const BenchRelay* relay = nullptr) {
    mine.assign(size_t(count), 0);  // sized once: the clients' handlers keep references into it
    for (int c = 0; c < count; ++c) {
        clients.push_back(std::make_unique<RawClient>());
        RawClient& rc = *clients.back();
        rc.on_message = [&mine, c](const std::vector<uint8_t>& m) {
            if (RawClient::type_of(m) != net::SpawnMsg::type) return;
            net::SpawnMsg s;
            NetReader r = RawClient::body(m);
            if (net::read(r, s) && (s.flags & net::kFlagLocalPlayer)) mine[size_t(c)] = s.object;
        };
        bool in = relay ? rc.connect(relay->port(), pump, 400, relay->leg(net::RelayLeg::Role::Player, uint16_t(10 + c)))
                        : rc.connect(net.port(), pump);
        if (!in) return "a client could not connect";
        rc.hello();
        rc.wait(pump, [&] { return !rc.of_type(net::SceneMsg::type).empty(); });
        rc.ready_and_add_player();
        if (!rc.wait(pump, [&] { return mine[size_t(c)] != 0; })) return "a client got no player";
    }
    return nullptr;
}

// One bench player's side of the link, as the game's client sends: every frame it takes in
// what came, and its tank's transform goes with the acknowledgements when one is due (at the
// tank's rate, unreliable on the transform channel, with the pose the last frame left); the
// commands of its tank leave at the end of the frame that made them, after the tank's pose, in
// one reliable packet, and the next transform is due an interval after that pose.
class BenchPlayer {
public:
    BenchPlayer(RawClient& link, int frames_per_update, int phase, const net::Bounds& bounds)
        : link_(link), every_(frames_per_update), next_(phase), bounds_(bounds) {}

    void frame(int frame, uint32_t time_ms, const net::TransformEntry& pose) {
        pose_ = pose;
        time_ms_ = time_ms;
        if (frame >= next_) {
            NetWriter w;
            net::write(w, net::TransformsMsg{time_ms, {pose}}, bounds_);
            link_.queue(w, 1);
            next_ = frame + every_;
        }
        link_.tick();
    }
    // `commands`: finished command messages, made this frame.
    void commands(int frame, const NetWriter& commands) {
        NetWriter all;
        net::write(all, net::TransformsMsg{time_ms_, {pose_}}, bounds_);
        all.write_bytes(commands.bytes());
        link_.queue(all);
        link_.flush();
        next_ = frame + 1 + every_;
    }

private:
    RawClient& link_;
    int every_, next_;
    net::Bounds bounds_;
    net::TransformEntry pose_;
    uint32_t time_ms_ = 0;
};

// ------------------------------------------------------------------ encode / decode

void BM_EncodeRpcTakeDamage(benchmark::State& state) {
    const std::string source = "Player 2";
    for (auto _ : state) {
        NetWriter w;
        net::begin_call(w, net::kClientCallMessage, Player::kRpcRpcTakeDamage, 3);
        w.write_int32(10);
        w.write_text(source);
        net::finish_message(w);
        benchmark::DoNotOptimize(w.bytes().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeRpcTakeDamage);

// A world with a host, so that the real dispatcher and Player's handler run.
struct HostWorld {
    HostWorld() {
        logsink::set_echo(false);
        EngineOptions o;
        o.fixed_dt = 1.0f / 60.0f;
        engine = std::make_unique<Engine>(o);
        net = &engine->add_system<Replication>();
        engine->clear_scene();
        Template::from_json(
            "BenchPlayer",
            Json::parse(R"({"name": "BenchPlayer", "components": [{"type": "NetIdentity"}, {"type": "Player"}]})"));
        net->player_template = "BenchPlayer";
        net->start_host(0);
        engine->step_frame();
        player = net->find(1);
    }
    std::unique_ptr<Engine> engine;
    Replication* net = nullptr;
    NetIdentity* player = nullptr;
};

void BM_DecodeRpcTakeDamage(benchmark::State& state) {
    HostWorld w;
    std::vector<uint8_t> frame;
    net::from_hex("11 00 02 00 FB 4D AD 2A 60 01 0A 08 00 50 6C 61 79 65 72 20 32", frame);
    auto lookup = [&](uint32_t, const HandlerEntry&) { return w.player; };
    for (auto _ : state) benchmark::DoNotOptimize(net::dispatch_call(frame, lookup, "bench"));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeRpcTakeDamage);

void BM_PlayerDeltaWrite(benchmark::State& state) {
    HostWorld w;
    Player* p = w.player->find_component<Player>();
    float h = 100;
    for (auto _ : state) {
        p->set_currentHealth(h -= 1);  // a hit: bit 2
        NetWriter out;
        benchmark::DoNotOptimize(p->write_state(out, false));
        p->clear_dirty_bits();
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerDeltaWrite);

void BM_PlayerDeltaRead(benchmark::State& state) {
    HostWorld w;
    Player* p = w.player->find_component<Player>();
    std::vector<uint8_t> delta;
    net::from_hex("03 01 00 00 B4 42", delta);  // died at 90... and the name stays
    for (auto _ : state) {
        NetReader r(delta);
        p->read_state(r, false);
        benchmark::DoNotOptimize(p->currentHealth);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerDeltaRead);

// A tick's transforms for seven tanks and a spawn of a shell, the layer's busiest messages,
// written and read as a host does.
net::TransformsMsg seven_tanks() {
    net::TransformsMsg m{123456, {}};
    for (uint32_t i = 0; i < 7; ++i) {
        float a = float(i);
        m.entries.push_back({i + 2, true, {10 * std::cos(a), 0.5f, 10 * std::sin(a)},
                             {0, std::sin(a / 2), 0, std::cos(a / 2)}, true, a});
    }
    return m;
}
const std::vector<uint8_t> kShellState = {0, 0, 0x48, 0x42};

void BM_LayerTransformsWrite(benchmark::State& state) {
    net::TransformsMsg m = seven_tanks();
    for (auto _ : state) {
        NetWriter w;
        benchmark::DoNotOptimize(net::write(w, m, net::Bounds{}));
        benchmark::DoNotOptimize(w.bytes().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayerTransformsWrite);

void BM_LayerTransformsRead(benchmark::State& state) {
    NetWriter w;
    net::write(w, seven_tanks(), net::Bounds{});
    for (auto _ : state) {
        NetReader r(w.bytes(), net::kHeaderBytes);
        net::TransformsMsg m;
        benchmark::DoNotOptimize(net::read(r, m, net::Bounds{}));
        benchmark::DoNotOptimize(m.entries.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayerTransformsRead);

void BM_LayerSpawnWrite(benchmark::State& state) {
    net::SpawnMsg m{40, "NetShell", {3, 1, -2}, {0, 0.6f, 0, 0.8f}, 0, {kShellState, kShellState}};
    for (auto _ : state) {
        NetWriter w;
        benchmark::DoNotOptimize(net::write(w, m, net::Bounds{}));
        benchmark::DoNotOptimize(w.bytes().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayerSpawnWrite);

void BM_LayerSpawnRead(benchmark::State& state) {
    NetWriter w;
    net::write(w, net::SpawnMsg{40, "NetShell", {3, 1, -2}, {0, 0.6f, 0, 0.8f}, 0, {kShellState, kShellState}},
               net::Bounds{});
    for (auto _ : state) {
        NetReader r(w.bytes(), net::kHeaderBytes);
        net::SpawnMsg m;
        benchmark::DoNotOptimize(net::read(r, m, net::Bounds{}));
        benchmark::DoNotOptimize(m.states.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LayerSpawnRead);

// ------------------------------------------------------------------ an 8-player match

// A shot on the server: spawns a moving bullet on all peers and damages the next player.
class BenchGun : public NetComponent {
public:
    static constexpr int32_t kCmdCmdFire = int32_t(0xBE7C0001u);
    static void receive_CmdFire(NetComponent* target, NetReader& args) {
        if (!net::server_active()) return;
        if (!args.finish()) return;
        if (auto* self = dynamic_cast<BenchGun*>(target)) self->fire();
    }
    void fire();
};

constexpr float kBulletSpeed = 30;

class BenchBullet : public Component {
public:
    float life = 1.0f;
    void on_update() override {
        Replication* m = Replication::current();
        if (!m || !net::server_active()) return;  // clients fly their copies from the spawn's velocity
        object().translate(object().forward() * (kBulletSpeed * delta_time()));
        if ((life -= delta_time()) <= 0) m->destroy(&object());
    }
};

void BenchGun::fire() {
    Replication* m = Replication::current();
    Template t = Template::find("BenchBullet");
    SceneObject* b = instantiate(t, object().position() + Vec3{0, 1, 0}, object().rotation());
    if (auto* nt = b->get_component<NetTransform>()) nt->velocity = b->forward() * kBulletSpeed;
    m->spawn(b, t);
    // The next player along takes the hit.
    for (uint32_t id = net_id() + 1; id < net_id() + 40; ++id) {
        NetIdentity* v = m->find(id % 40);
        Player* p = v ? v->find_component<Player>() : nullptr;
        if (!p || v == identity()) continue;
        p->RpcTakeDamage(10, "Player " + std::to_string(net_id()));
        float h = p->currentHealth - 10;
        p->set_isDead(h <= 0);
        p->set_currentHealth(h <= 0 ? 100 : h);
        break;
    }
}

// Arg 0: every client straight to the host; 1: every client through a relay, the host
// dialling it from its game socket. The relay's framing is counted on the host's link.
void BM_EightPlayerMatchBytesPerClient(benchmark::State& state) {
    constexpr int kClients = 7, kFps = 60, kWarmup = 60, kSeconds = 5;
    const bool relayed = state.range(0) == 1;
    for (auto _ : state) {
        std::unique_ptr<BenchRelay> relay;
        std::shared_ptr<net::RelayLeg> host_leg;
        if (relayed) {
            relay = std::make_unique<BenchRelay>();
            if (!relay->ok()) {
                state.SkipWithError("the relay did not start");
                return;
            }
            host_leg = relay->leg(net::RelayLeg::Role::Host, 1);
        }
        logsink::set_echo(false);
        EngineOptions o;
        o.fixed_dt = 1.0f / kFps;
        Engine engine(o);
        Replication& net = engine.add_system<Replication>();
        engine.clear_scene();
        for (int i = 0; i < 8; ++i) {
            auto& s = engine.create_object("Start");
            s.local_position = {20 * std::cos(i * 0.785f), 0, 20 * std::sin(i * 0.785f)};
            s.add_component<NetStartPosition>();
        }
        const float send_rate = tank_send_rate();
        Json tank = Json::parse(R"({"name": "BenchTank", "tag": "Player", "components": [
            {"type": "NetIdentity"}, {"type": "NetTransform", "yaw_only": true}, {"type": "Player"}, {"type": "BenchGun"}]})");
        tank["components"][1]["send_rate"] = send_rate;
        Template::from_json("BenchTank", tank);
        Template::from_json("BenchBullet", Json::parse(R"({"name": "BenchBullet", "components": [
            {"type": "NetIdentity"}, {"type": "NetTransform", "ballistic": true}, {"type": "BenchBullet"}]})"));
        net.player_template = "BenchTank";
        net.register_spawnable("BenchBullet");
        net.relay_leg = host_leg;
        net.start_host(0);
        net.relay_leg.reset();
        engine.step_frame();
        auto pump = [&] { engine.step_frame(); };
        for (int i = 0; host_leg && i < 400 && host_leg->state() != net::RelayLeg::State::Open; ++i) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }

        std::vector<std::unique_ptr<RawClient>> clients;
        std::vector<uint32_t> mine;  // each client's own player object
        if (const char* why = join_players(net, pump, kClients, clients, mine, relay.get())) {
            state.SkipWithError(why);
            return;
        }

        NetIdentity* host_tank = nullptr;
        for (uint32_t id = 1; id < 20 && !host_tank; ++id)
            if (auto* n = net.find(id); n && n->is_local_player()) host_tank = n;

        std::vector<uint64_t> sent0(kClients), wire0(kClients), msgs0(kClients), link_in0(kClients),
            link_out0(kClients);
        uint64_t framing0 = host_leg ? host_leg->wire_bytes() - host_leg->enet_bytes() : 0;
        const int frames_per_update = std::max(1, int(std::lround(kFps / send_rate)));
        auto conns = net.connections();
        int frame = 0;
        auto next = std::chrono::steady_clock::now();
        std::vector<BenchPlayer> players;
        for (int c = 0; c < kClients; ++c)
            players.emplace_back(*clients[c], frames_per_update, c % frames_per_update, net::Bounds{});
        auto step = [&] {
            float t = frame / float(kFps);
            for (int c = 0; c < kClients; ++c) {
                float a = t * 0.5f + c;
                players[c].frame(
                    frame, uint32_t(t * 1000),
                    {mine[c], true, {15 * std::cos(a), 0, 15 * std::sin(a)}, {0, std::sin(a / 2), 0, std::cos(a / 2)}});
                if (frame % 30 == (c * 4) % 30) {  // two shots a second
                    NetWriter f;
                    net::begin_call(f, net::kCommandMessage, BenchGun::kCmdCmdFire, mine[c]);
                    net::finish_message(f);
                    players[c].commands(frame, f);
                }
            }
            if (host_tank) {
                host_tank->object().set_position({10 * std::cos(t), 0, 10 * std::sin(t)});
                if (frame % 30 == 15) host_tank->find_component<BenchGun>()->fire();
            }
            engine.step_frame();
            ++frame;
            next += std::chrono::microseconds(1000000 / kFps);
            std::this_thread::sleep_until(next);
        };
        for (int i = 0; i < kWarmup; ++i) step();
        // Where the host's bytes go, by kind of message (payload only, headers of ours included).
        std::map<std::string, double> by_kind;
        net.capture = [&](const CaptureRecord& r) {
            if (!r.sent || r.connection == Replication::kLocalConnection) return;
            net::for_each_message(
                r.bytes,
                [&](std::span<const uint8_t> m) {
                    by_kind[net::message_type_name(uint16_t(m[2] | (m[3] << 8)))] += double(m.size());
                },
                nullptr);
        };
        std::vector<uint64_t> datagrams0(kClients);
        for (int c = 0; c < kClients; ++c) {
            datagrams0[c] = clients[c]->datagrams_received();
            sent0[c] = net.stats(conns[c]).bytes_sent;
            msgs0[c] = net.stats(conns[c]).messages_sent;
            wire0[c] = clients[c]->transport_bytes_received();
            link_in0[c] = clients[c]->link_bytes_received();
            link_out0[c] = clients[c]->link_bytes_sent();
        }
        for (int i = 0; i < kSeconds * kFps; ++i) step();
        net.capture = nullptr;
        double payload = 0, wire = 0, messages = 0, link_in = 0, link_out = 0, datagrams = 0;
        for (int c = 0; c < kClients; ++c) {
            datagrams += double(clients[c]->datagrams_received() - datagrams0[c]);
            payload += double(net.stats(conns[c]).bytes_sent - sent0[c]);
            wire += double(clients[c]->transport_bytes_received() - wire0[c]);
            link_in += double(clients[c]->link_bytes_received() - link_in0[c]);
            link_out += double(clients[c]->link_bytes_sent() - link_out0[c]);
        }
        for (int c = 0; c < kClients; ++c) messages += double(net.stats(conns[c]).messages_sent - msgs0[c]);
        state.counters["host_to_each_client_Bps"] = payload / kClients / kSeconds;
        state.counters["with_transport_headers_Bps"] = wire / kClients / kSeconds;
        state.counters["messages_per_client_per_s"] = messages / kClients / kSeconds;
        state.counters["host_to_client_Bps"] = link_in / kClients / kSeconds;
        state.counters["client_to_host_Bps"] = link_out / kClients / kSeconds;
        // On the host's link every datagram of the clients' also carries the relay's header.
        double framing = host_leg ? double(host_leg->wire_bytes() - host_leg->enet_bytes() - framing0) : 0;
        double host_link = (link_in + link_out + framing) / kClients / kSeconds;
        state.counters["host_link_per_client_Bps"] = host_link;
        state.counters["relay_header_share"] = framing / std::max(1.0, link_in + link_out);
        state.counters["host_datagrams_per_client_per_s"] = datagrams / kClients / kSeconds;
        std::printf("%s host_to_client_Bps=%.0f client_to_host_Bps=%.0f host_link_per_client_Bps=%.0f%s\n",
                    relayed ? "relayed" : "direct", link_in / kClients / kSeconds, link_out / kClients / kSeconds,
                    host_link, kWireNote);
        std::printf("  of which, per client a second: %.1f datagrams;", datagrams / kClients / kSeconds);
        for (auto& [kind, bytes] : by_kind) std::printf(" %s %.0f B;", kind.c_str(), bytes / kClients / kSeconds);
        std::printf("\n");
    }
}
// Direct and relayed alternated, twice each.
BENCHMARK(BM_EightPlayerMatchBytesPerClient)
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// ------------------------------------------------------------------ the game's own 8-player match

// The match scene with the game's networked tank on a host, seven clients on 127.0.0.1. Each
// client drives its tank in a circle (transforms at the tank's send rate), and fires at the
// shooter's cadence as the game does: a bullet spawn, then a hit report on the next player;
// the host's own tank fires the same way through its real shooter. The match clock runs, so
// the server's time goes out on every tick. Counted: what the host sends each client and what
// each client sends the host, on the link and as payload, per second, and the datagrams a
// client sends.
void BM_EightPlayerGameMatch(benchmark::State& state) {
    constexpr int kClients = 7, kFps = 60, kWarmup = 60, kSeconds = 5, kMatchScene = 11;
    for (auto _ : state) {
        logsink::set_echo(false);
        EngineOptions o;
        o.fixed_dt = 1.0f / kFps;
        Engine engine(o);
        engine.add_system<PhysicsWorld>();
        Replication& net = engine.add_system<Replication>();
        net.player_template = "NetPlayerTank";
        net.register_spawnable("NetShell");
        net.register_spawnable("TankArrival");
        if (!net.start_host(0, "127.0.0.1", kMatchScene)) {
            state.SkipWithError("the host did not start");
            return;
        }
        for (int i = 0; i < 3; ++i) engine.step_frame();
        LobbyPanel::isMatchStarted = true;  // the host pressed start
        auto pump = [&] { engine.step_frame(); };

        std::vector<std::unique_ptr<RawClient>> clients;
        std::vector<uint32_t> mine;  // each client's own player object
        if (const char* why = join_players(net, pump, kClients, clients, mine)) {
            state.SkipWithError(why);
            return;
        }
        // The template's cadence: fulltime rounded up to whole frames, plus one frame.
        const int shot_every = int(std::ceil(0.4f * kFps)) + 1;

        std::vector<uint64_t> down0(kClients), up0(kClients), msgs0(kClients), link_down0(kClients), link_up0(kClients),
            datagrams0(kClients);
        // The tank's own send rate: a transform every so many frames.
        const int frames_per_update = std::max(1, int(std::lround(kFps / tank_send_rate())));
        const net::Bounds bounds = net::usable(net.bounds) ? net.bounds : net::Bounds{};
        auto conns = net.connections();
        int frame = 0;
        auto next = std::chrono::steady_clock::now();
        std::vector<BenchPlayer> players;
        for (int c = 0; c < kClients; ++c)
            players.emplace_back(*clients[c], frames_per_update, c % frames_per_update, bounds);
        auto step = [&] {
            float t = frame / float(kFps);
            for (int c = 0; c < kClients; ++c) {
                float a = t * 0.3f + c;
                players[c].frame(frame, uint32_t(t * 1000),
                                 {mine[c],
                                  true,
                                  {20 * std::cos(a), 0.6f, 20 * std::sin(a)},
                                  {0, std::sin(a / 2), 0, std::cos(a / 2)}});
                if (frame % shot_every == (c * 5) % shot_every) {
                    // The shot and its hit report, as the game's shooter makes them.
                    uint32_t victim = mine[(c + 1) % kClients];
                    NetWriter shot, report;
                    net::begin_call(shot, net::kCommandMessage, playershootNet::kCmdCmdSpawnBullet, mine[c]);
                    net::finish_message(shot);
                    net::begin_call(report, net::kCommandMessage, playershootNet::kCmdCmdPlayerShot, mine[c]);
                    report.write_text("Player " + std::to_string(victim));
                    report.write_int32(10);
                    report.write_text("Player " + std::to_string(mine[c]));
                    net::finish_message(report);
                    shot.write_bytes(report.bytes());
                    players[c].commands(frame, shot);
                }
            }
            Gun::firing = (frame / 60) % 2 == 0;  // the host's own tank fires in bursts
            engine.step_frame();
            ++frame;
            next += std::chrono::microseconds(1000000 / kFps);
            std::this_thread::sleep_until(next);
        };
        for (int i = 0; i < kWarmup; ++i) step();
        for (int c = 0; c < kClients; ++c) {
            down0[c] = net.stats(conns[c]).bytes_sent;
            msgs0[c] = net.stats(conns[c]).messages_sent;
            up0[c] = net.stats(conns[c]).bytes_received;
            link_down0[c] = clients[c]->link_bytes_received();
            link_up0[c] = clients[c]->link_bytes_sent();
            datagrams0[c] = clients[c]->datagrams_sent();
        }
        // The hits the host took: a figure without them would leave out what shots cost.
        int hits = 0;
        logsink::set_listener([&](const LogLine& l) { hits += l.text.ends_with(" has been shot."); });
        for (int i = 0; i < kSeconds * kFps; ++i) step();
        logsink::set_listener(nullptr);
        double down = 0, up = 0, messages = 0, link_down = 0, link_up = 0, datagrams = 0;
        for (int c = 0; c < kClients; ++c) {
            link_down += double(clients[c]->link_bytes_received() - link_down0[c]);
            link_up += double(clients[c]->link_bytes_sent() - link_up0[c]);
            down += double(net.stats(conns[c]).bytes_sent - down0[c]);
            up += double(net.stats(conns[c]).bytes_received - up0[c]);
            messages += double(net.stats(conns[c]).messages_sent - msgs0[c]);
            datagrams += double(clients[c]->datagrams_sent() - datagrams0[c]);
        }
        // On the link: ENet's own headers and acknowledgements, and each datagram's UDP/IP.
        state.counters["host_to_client_Bps"] = link_down / kClients / kSeconds;
        state.counters["client_to_host_Bps"] = link_up / kClients / kSeconds;
        // The messages alone.
        state.counters["host_to_client_payload_Bps"] = down / kClients / kSeconds;
        state.counters["client_to_host_payload_Bps"] = up / kClients / kSeconds;
        state.counters["host_messages_per_client_per_s"] = messages / kClients / kSeconds;
        state.counters["client_datagrams_per_s"] = datagrams / kClients / kSeconds;
        state.counters["hits_per_s"] = double(hits) / kSeconds;
        std::printf("game host_to_client_Bps=%.0f client_to_host_Bps=%.0f%s\n", link_down / kClients / kSeconds,
                    link_up / kClients / kSeconds, kWireNote);
        Gun::firing = false;
        LobbyPanel::isMatchStarted = false;
        for (auto& rc : clients) rc->close();
        if (hits == 0) state.SkipWithError("the host took no hit report");
    }
}
BENCHMARK(BM_EightPlayerGameMatch)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

REGISTER_COMPONENT(BenchGun, type) {}
REGISTER_COMPONENT(BenchBullet, type) {}
static const bool bench_gun_set_up = [] {
    net::register_command<BenchGun>(BenchGun::kCmdCmdFire, "CmdFire", &BenchGun::receive_CmdFire);
    net::register_class<BenchGun>("BenchGun", 0);
    return true;
}();

BENCHMARK_MAIN();
