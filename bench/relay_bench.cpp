// The relay on loopback, running in a thread of its own (one core, as tank-relay runs):
// - BM_RelayForward: datagrams a second it forwards, player to host (framed in place) and host
//   to player, in windows the sockets can hold; per_relay_cpu_second is what one core of the
//   relay would forward (datagrams per CPU second of its thread).
// - BM_RoundTrip: one 100-byte datagram there and back, direct ENet (a reliable packet and its
//   echo), direct UDP, and UDP through the relay. The relay knows nothing of ENet, so what it
//   adds to an ENet round trip is relayed minus direct UDP; counters give median and p99 in
//   microseconds ("relay_added_*" on the relayed run).
#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/relay/relay_ticket.h"
#include "platform/relay/relay_wire.h"
#include "relay_server.h"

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

int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A relay in its own thread, with limits high enough that only its speed counts, and one room:
// a host and a player (node 2) bound.
class RelayRig {
public:
    RelayRig() {
        spdlog::set_level(spdlog::level::warn);
        relay::RelaySettings s;
        s.udp = "127.0.0.1:0";
        s.limits.slot_datagrams_per_second = 1e6;
        s.limits.slot_bytes_per_second = 1e9;
        s.limits.burst_seconds = 10;
        s.limits.flood_kick_drops = 1'000'000;
        s.limits.idle_seconds = 600;
        server_ = std::make_unique<relay::RelayServer>(io_, s, secret_);
        std::string error;
        ok = server_->start(&error);
        if (!ok) return;
        thread_ = std::thread([this] { io_.run(); });
        ok = bind(host, 'h', 1) && bind(player, 'p', 2);
    }
    ~RelayRig() {
        boost::asio::post(io_, [this] { server_->shut_down(); });
        if (thread_.joinable()) thread_.join();
    }
    uint16_t port() const { return server_->udp_port(); }
    // CPU seconds the relay's thread has used.
    double cpu_seconds() {
        clockid_t id;
        timespec t{};
        if (pthread_getcpuclockid(thread_.native_handle(), &id) != 0 || clock_gettime(id, &t) != 0) return 0;
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

    bool ok = false;
    Socket host, player;

private:
    bool bind(Socket& s, char role, uint16_t node) {
        const auto hello = relay::encode_hello(sign_ticket(RelayTicket{1, role, node, unix_now() + 30, node}, secret_));
        uint8_t buf[64];
        for (int i = 0; i < 20; ++i) {
            s.send_to(port(), hello.data(), hello.size());
            const ssize_t n = s.receive(buf, sizeof buf, 100);
            if (n > 0 && std::vector<uint8_t>(buf, buf + n) == relay::encode_welcome(relay::WelcomeStatus::Ok))
                return true;
        }
        return false;
    }

    std::string secret_ = std::string(48, 'b');
    boost::asio::io_context io_{1};
    std::unique_ptr<relay::RelayServer> server_;
    std::thread thread_;
};

void set_percentiles(benchmark::State& state, std::vector<double>& us, const char* prefix) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters[std::string(prefix) + "median_us"] = us[us.size() / 2];
    state.counters[std::string(prefix) + "p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// ------------------------------------------------------------------ throughput

void BM_RelayForward(benchmark::State& state) {
    const bool to_host = state.range(0) == 0;
    RelayRig rig;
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
    // What one core of the relay gets through: datagrams per CPU second of its thread.
    const double cpu = rig.cpu_seconds() - cpu_before;
    if (cpu > 0) state.counters["per_relay_cpu_second"] = double(forwarded) / cpu;
}
BENCHMARK(BM_RelayForward)->ArgName("host_to_player")->Arg(0)->Arg(1)->UseRealTime();

// ------------------------------------------------------------------ round trips

constexpr size_t kPingBytes = 100;

void BM_RoundTripDirectUdp(benchmark::State& state) {
    Socket a, b;
    std::vector<uint8_t> ping(kPingBytes, 7), buf(2048);
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        a.send_to(b.port, ping.data(), ping.size());
        const ssize_t n = b.receive(buf.data(), buf.size(), 1000);
        b.send_to(a.port, buf.data(), size_t(std::max<ssize_t>(n, 0)));
        a.receive(buf.data(), buf.size(), 1000);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    set_percentiles(state, us, "");
}
BENCHMARK(BM_RoundTripDirectUdp)->UseRealTime();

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

void BM_RoundTripDirectEnet(benchmark::State& state) {
    if (enet_initialize() != 0) return state.SkipWithError("no ENet");
    ENetAddress at{};
    enet_address_set_host(&at, "127.0.0.1");
    at.port = 0;
    ENetHost* server = enet_host_create(&at, 4, 2, 0, 0);
    ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
    if (!server || !client) return state.SkipWithError("no ENet host");
    ENetAddress bound{};
    enet_socket_get_address(server->socket, &bound);
    bound.host = at.host;
    ENetPeer* to_server = enet_host_connect(client, &bound, 2, 0);
    ENetEvent e{};
    bool connected = false;
    for (int i = 0; i < 2000 && !connected; ++i) {
        enet_host_service(server, &e, 1);
        if (enet_host_service(client, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) connected = true;
    }
    if (!connected) return state.SkipWithError("ENet did not connect");
    std::vector<uint8_t> ping(kPingBytes, 7);
    std::vector<double> us;
    // Waits (bounded) for the next packet on `h`, serving `other` too so acknowledgements flow.
    auto next_packet = [&](ENetHost* h, ENetHost* other) -> ENetEvent {
        ENetEvent got{};
        for (int i = 0; i < 1'000'000; ++i) {
            ENetEvent side{};
            while (enet_host_service(other, &side, 0) > 0)
                if (side.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(side.packet);
            if (enet_host_service(h, &got, 0) > 0 && got.type == ENET_EVENT_TYPE_RECEIVE) return got;
        }
        return got;
    };
    for (auto _ : state) {
        const auto t0 = Clock::now();
        enet_peer_send(to_server, 0, enet_packet_create(ping.data(), ping.size(), ENET_PACKET_FLAG_RELIABLE));
        enet_host_flush(client);
        ENetEvent r = next_packet(server, client);
        if (r.type != ENET_EVENT_TYPE_RECEIVE) return state.SkipWithError("lost a ping");
        enet_peer_send(r.peer, 0, enet_packet_create(r.packet->data, r.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
        enet_packet_destroy(r.packet);
        enet_host_flush(server);
        ENetEvent back = next_packet(client, server);
        if (back.type != ENET_EVENT_TYPE_RECEIVE) return state.SkipWithError("lost an answer");
        enet_packet_destroy(back.packet);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    set_percentiles(state, us, "");
    enet_host_destroy(client);
    enet_host_destroy(server);
}
BENCHMARK(BM_RoundTripDirectEnet)->UseRealTime();

// The 8-player match's bytes a second per client through the relay beside direct belongs here
// once the game's relay link can carry a match (see net_bench's 8-player match for the direct one).

}  // namespace

BENCHMARK_MAIN();
