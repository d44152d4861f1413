// The relay on loopback, running in a thread of its own (one core, as tank-relay runs):
// - BM_RelayForward: datagrams a second it forwards, player to host (framed in place) and host
//   to player, in windows the sockets can hold; per_relay_cpu_second is what one core of the
//   relay would forward (datagrams per CPU second of its thread). RelayProcessRig runs the
//   same on a tank-relay process (TANK_RELAY_BIN picks the binary, to compare two builds).
// - BM_RoundTripRelayedUdp: one 100-byte datagram there and back through the relay, each
//   alternated with the same exchange direct.
// - BM_RoundTripEnet: a 100-byte reliable ENet packet and its echo, through the relay on the
//   game's relay legs, each alternated with the same round trip direct.
// Counters give median and p99 in microseconds: relayed, direct_ and relay_added_ (the
// difference, round trip by round trip).
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_relay.h"
#include "platform/net/enet_setup.h"
#include "platform/net/relay_leg.h"
#include "platform/relay/relay_ticket.h"
#include "platform/relay/relay_wire.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class Socket {
public:
    Socket() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = loopback(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int big = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Socket() { ::close(fd_); }
    static sockaddr_in loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    void send_to(uint16_t to, const uint8_t* d, size_t n) {
        const sockaddr_in a = loopback(to);
        ::sendto(fd_, d, n, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // Bytes received, or -1 when nothing came within wait_ms.
    ssize_t receive(uint8_t* d, size_t cap, int wait_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) return -1;
        return ::recv(fd_, d, cap, 0);
    }
    uint16_t port = 0;

private:
    int fd_ = -1;
};

// Binds `s` to the relay at `port` with `ticket`: its HELLO, again until the welcome comes.
bool bind_to_relay(Socket& s, uint16_t port, const std::string& ticket) {
    const auto hello = relay::encode_hello(ticket);
    uint8_t buf[64];
    for (int i = 0; i < 20; ++i) {
        s.send_to(port, hello.data(), hello.size());
        const ssize_t n = s.receive(buf, sizeof buf, 100);
        if (n > 0 && std::vector<uint8_t>(buf, buf + n) == relay::encode_welcome(relay::WelcomeStatus::Ok)) return true;
    }
    return false;
}

// A relay in its own thread, with limits high enough that only its speed counts, and one room:
// a host and a player (node 2) bound.
class RelayRig {
public:
    RelayRig() {
        ok = relay_.ok() && bind_to_relay(host, port(), ticket(1, 'h', 1)) &&
             bind_to_relay(player, port(), ticket(1, 'p', 2));
    }
    uint16_t port() const { return relay_.port(); }
    std::string ticket(uint64_t room, char role, uint16_t node) const { return relay_.ticket(room, role, node); }
    double cpu_seconds() { return relay_.cpu_seconds(); }

    bool ok = false;
    Socket host, player;

private:
    BenchRelayThread relay_{std::string(48, 'b')};
};

// The same room on a tank-relay process of its own (TANK_RELAY_BIN, else the one built here),
// so two builds of the relay can be measured side by side with one bench.
class RelayProcessRig {
public:
    RelayProcessRig() {
        char dir_template[] = "/tmp/tank-relay-bench-XXXXXX";
        if (!mkdtemp(dir_template)) return;
        dir_ = dir_template;
        { std::ofstream(dir_ + "/secret") << secret_; }
        const char* bin = std::getenv("TANK_RELAY_BIN");
        std::vector<std::string> args{bin && *bin ? bin : TB_RELAY,
                                      "--udp",
                                      "127.0.0.1:0",
                                      "--secret-file",
                                      dir_ + "/secret",
                                      "--port-file",
                                      dir_ + "/ports",
                                      "--slot-datagrams",
                                      "1000000",
                                      "--slot-bytes",
                                      "1000000000",
                                      "--burst",
                                      "10",
                                      "--flood-kick-drops",
                                      "1000000",
                                      "--idle-seconds",
                                      "600"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 2, (dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int rc = posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (rc != 0) {
            pid_ = -1;
            return;
        }
        for (int i = 0; i < 1000 && port_ == 0; ++i) {
            std::ifstream in(dir_ + "/ports");
            std::string key;
            int port = 0;
            while (in >> key >> port)
                if (key == "udp") port_ = uint16_t(port);
            if (!port_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ok = port_ && bind(host, 'h', 1) && bind(player, 'p', 2);
    }
    ~RelayProcessRig() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    uint16_t port() const { return port_; }
    // CPU seconds the relay process has used (user and system).
    double cpu_seconds() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string f;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i)
            if (i == 14 || i == 15) ticks += std::stod(f);
        return ticks / double(sysconf(_SC_CLK_TCK));
    }

    bool ok = false;
    Socket host, player;

private:
    bool bind(Socket& s, char role, uint16_t node) {
        return bind_to_relay(s, port(), bench_ticket(secret_, 1, role, node));
    }

    std::string secret_ = std::string(48, 'c');
    std::string dir_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

void set_percentiles(benchmark::State& state, std::vector<double>& us, const char* prefix) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters[std::string(prefix) + "median_us"] = us[us.size() / 2];
    state.counters[std::string(prefix) + "p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// ------------------------------------------------------------------ throughput

template <class Rig>
void BM_RelayForward(benchmark::State& state) {
    const bool to_host = state.range(0) == 0;
    Rig rig;
    if (!rig.ok) return state.SkipWithError("relay did not start");
    constexpr int kWindow = 128;
    constexpr size_t kSize = 200;
    std::vector<uint8_t> out(kSize, 0x42), in(2048);
    if (!to_host) out = relay::encode_host_frame(2, std::vector<uint8_t>(kSize, 0x42));
    Socket& from = to_host ? rig.player : rig.host;
    Socket& to = to_host ? rig.host : rig.player;
    int64_t forwarded = 0, lost = 0;
    const double cpu_before = rig.cpu_seconds();
    for (auto _ : state) {
        for (int i = 0; i < kWindow; ++i) from.send_to(rig.port(), out.data(), out.size());
        int got = 0;
        while (got < kWindow && to.receive(in.data(), in.size(), 50) > 0) ++got;
        forwarded += got;
        lost += kWindow - got;
    }
    state.SetItemsProcessed(forwarded);
    state.counters["lost"] = double(lost);
    // What one core of the relay gets through: datagrams per CPU second of the relay.
    const double cpu = rig.cpu_seconds() - cpu_before;
    if (cpu > 0) state.counters["per_relay_cpu_second"] = double(forwarded) / cpu;
}
BENCHMARK_TEMPLATE(BM_RelayForward, RelayRig)->ArgName("host_to_player")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK_TEMPLATE(BM_RelayForward, RelayProcessRig)
    ->ArgName("host_to_player")
    ->Arg(0)
    ->Arg(1)
    ->MinTime(2)
    ->UseRealTime();

// ------------------------------------------------------------------ round trips

constexpr size_t kPingBytes = 100;

void BM_RoundTripRelayedUdp(benchmark::State& state) {
    RelayRig rig;
    if (!rig.ok) return state.SkipWithError("relay did not start");
    Socket a, b;  // the same exchange directly, alternated with the relayed one
    std::vector<uint8_t> ping(kPingBytes, 7), buf(2048);
    std::vector<double> relayed, direct;
    for (auto _ : state) {
        auto t0 = Clock::now();
        rig.player.send_to(rig.port(), ping.data(), ping.size());
        const ssize_t n = rig.host.receive(buf.data(), buf.size(), 1000);  // framed: node 2 in front
        rig.host.send_to(rig.port(), buf.data(), size_t(std::max<ssize_t>(n, 0)));
        rig.player.receive(buf.data(), buf.size(), 1000);
        relayed.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());

        state.PauseTiming();
        t0 = Clock::now();
        a.send_to(b.port, ping.data(), ping.size());
        const ssize_t m = b.receive(buf.data(), buf.size(), 1000);
        b.send_to(a.port, buf.data(), size_t(std::max<ssize_t>(m, 0)));
        a.receive(buf.data(), buf.size(), 1000);
        direct.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        state.ResumeTiming();
    }
    std::vector<double> added(relayed.size());
    for (size_t i = 0; i < relayed.size(); ++i) added[i] = relayed[i] - direct[i];
    set_percentiles(state, relayed, "");
    set_percentiles(state, direct, "direct_");
    set_percentiles(state, added, "relay_added_");
}
BENCHMARK(BM_RoundTripRelayedUdp)->UseRealTime();

ENetAddress loopback_enet(uint16_t port) {
    ENetAddress a{};
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = port;
    return a;
}

// One ENet client and host pair; ping() is a reliable packet there and its echo back.
struct EnetPair {
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* to_server = nullptr;

    ~EnetPair() {
        if (client) enet_host_destroy(client);
        if (server) enet_host_destroy(server);
    }
    // Services both until `done`, a bounded number of times.
    bool until(const std::function<bool()>& done) {
        for (int i = 0; i < 20000; ++i) {
            if (done()) return true;
            service(server);
            service(client);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    bool connect(const ENetAddress& to) {
        to_server = enet_host_connect(client, &to, net::kChannelCount, 0);
        return to_server && until([&] { return to_server->state == ENET_PEER_STATE_CONNECTED && server_peer; });
    }
    // Microseconds for one 100-byte reliable packet and its echo, or -1.
    double ping(const std::vector<uint8_t>& bytes) {
        const auto t0 = Clock::now();
        enet_peer_send(to_server, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(client);
        for (int i = 0; i < 5'000'000 && !echoed; ++i) {
            service(server);
            service(client);
        }
        if (!echoed) return -1;
        echoed = false;
        return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    }

private:
    void service(ENetHost* h) {
        if (!h) return;
        ENetEvent e{};
        while (enet_host_service(h, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_CONNECT && h == server) server_peer = e.peer;
            if (e.type != ENET_EVENT_TYPE_RECEIVE) continue;
            if (h == server) {
                enet_peer_send(e.peer, 0,
                               enet_packet_create(e.packet->data, e.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
                enet_host_flush(server);
            } else {
                echoed = true;
            }
            enet_packet_destroy(e.packet);
        }
    }
    ENetPeer* server_peer = nullptr;
    bool echoed = false;
};

// ENet's round trip through the relay, on the game's relay legs, alternated with the same
// round trip direct: what the relay adds to a real ENet link.
void BM_RoundTripEnet(benchmark::State& state) {
    RelayRig rig;
    if (!rig.ok || !net::enet_ready()) return state.SkipWithError("relay or ENet did not start");
    const ENetAddress relay = loopback_enet(rig.port()), any = loopback_enet(0);
    EnetPair relayed, direct;
    auto host_leg = std::make_shared<net::RelayLeg>(net::RelayLeg::Role::Host, relay, rig.ticket(2, 'h', 1));
    relayed.server = net::create_host(&any, 4, host_leg);
    // The room exists once its host is welcomed; its player dials after that.
    if (!relayed.server || !relayed.until([&] { return host_leg->state() == net::RelayLeg::State::Open; }))
        return state.SkipWithError("the host's relay leg did not open");
    relayed.client = net::create_host(
        nullptr, 1, std::make_shared<net::RelayLeg>(net::RelayLeg::Role::Player, relay, rig.ticket(2, 'p', 2)));
    direct.server = net::create_host(&any, 4);
    direct.client = net::create_host(nullptr, 1);
    ENetAddress direct_at{};
    if (!relayed.client || !direct.server || !direct.client ||
        enet_socket_get_address(direct.server->socket, &direct_at) != 0)
        return state.SkipWithError("no ENet host");
    direct_at.host = any.host;
    if (!relayed.connect(relay) || !direct.connect(direct_at)) return state.SkipWithError("ENet did not connect");

    const std::vector<uint8_t> ping(kPingBytes, 7);
    std::vector<double> through, straight, added;
    for (auto _ : state) {
        const double r = relayed.ping(ping);
        state.PauseTiming();
        const double d = direct.ping(ping);
        state.ResumeTiming();
        if (r < 0 || d < 0) return state.SkipWithError("a ping was lost");
        through.push_back(r);
        straight.push_back(d);
        added.push_back(r - d);
    }
    set_percentiles(state, through, "");
    set_percentiles(state, straight, "direct_");
    set_percentiles(state, added, "relay_added_");
}
BENCHMARK(BM_RoundTripEnet)->UseRealTime();

// The 8-player match's bytes a second per client through the relay beside direct belongs here
// once the game's relay link can carry a match (see net_bench's 8-player match for the direct one).

}  // namespace

BENCHMARK_MAIN();
