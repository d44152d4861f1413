// The matchmaking service under list load: 1,000 open rooms, list requests (first page of 20,
// private rooms left out, as the game asks) over keep-alive HTTP on loopback, for one client
// and for four at once, and a name filter that matches nothing (every room read); then the
// memory each open room costs. Rooms in memory, and in a redis-server of the bench's own.
//
// Then the latency of one honest client's list requests (a new connection for each, as a
// player opening the lobby makes), alone and while 200 slow connections from 25 other
// loopback addresses each send a request a byte every 100 ms and reopen when closed.
//
// Prints key=value lines:
//   store=<s> rooms=1000 list_rps_1client=<n> list_rps_4clients=<n> list_rps_filter_miss=<n>
//   store=<s> rooms=<n> bytes_per_room=<n>
//   store=memory slow_connections=<n> slow_opened=<n> list_median_us=<n> list_p99_us=<n> answered=<n>/<n>
// bytes_per_room is the growth of this process's heap (memory) or of Redis's used memory.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "../tests/matchmaker/matchmaker_fixture.h"
#include "../tests/matchmaker/raw_connection.h"

namespace {

constexpr int kOpenRooms = 1000;
constexpr int kMemoryRooms = 10000;
constexpr double kSeconds = 2.0;

Json room(int i) {
    Json b = create_body("Arena " + std::to_string(i), 8);
    b["port"] = 7000 + i % 1000;
    return b;
}

// Requests per second that `clients` threads, each on its own connection, get through.
double list_rate(uint16_t port, int clients, const Json& body) {
    std::atomic<bool> go{false}, stop{false};
    std::atomic<long> done{0}, failed{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            Api api(port);
            while (!go) std::this_thread::yield();
            long n = 0;
            while (!stop) {
                if (api.list(body).status == 200) ++n;
                else ++failed;
            }
            done += n;
        });
    const auto start = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    stop = true;
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) std::fprintf(stderr, "matchmaker_bench: %ld list requests failed\n", long(failed));
    return double(done) / elapsed;
}

MatchmakerOptions quiet(const std::string& store, int max_rooms) {
    MatchmakerOptions o;
    o.port = 0;
    o.store = store;
    o.requests_per_second = 0;
    o.max_rooms = max_rooms;
    o.heartbeat_timeout = 600;  // nothing expires while measured
    // Every room comes from 127.0.0.1 here.
    o.rooms_per_address = 1'000'000;
    o.creates_per_minute = 0;
    o.log = [](MatchmakerLogLevel, const std::string&) {};
    return o;
}

bool fill(uint16_t port, int from, int count) {
    Api api(port);
    for (int i = from; i < from + count; ++i)
        if (api.create(room(i)).status != 200) return false;
    return true;
}

long redis_used_memory(RedisServer& redis) {
    const std::string info = redis.command({"INFO", "memory"});
    const size_t at = info.find("used_memory:");
    return at == std::string::npos ? -1 : std::stol(info.substr(at + 12));
}

void measure_lists(const std::string& name, const std::string& store) {
    MatchmakerService service(quiet(store, kOpenRooms));
    std::string why;
    if (!service.start(why) || !fill(service.port(), 0, kOpenRooms)) {
        std::printf("store=%s error=\"%s\"\n", name.c_str(), why.empty() ? "could not open the rooms" : why.c_str());
        return;
    }
    const double one = list_rate(service.port(), 1, list_body());
    const double four = list_rate(service.port(), 4, list_body());
    const double miss = list_rate(service.port(), 1, list_body(0, 20, "no such room"));
    std::printf("store=%s rooms=%d list_rps_1client=%.0f list_rps_4clients=%.0f list_rps_filter_miss=%.0f\n",
                name.c_str(), kOpenRooms, one, four, miss);
    std::fflush(stdout);
}

// Honest list latency with `slow` slow connections open beside it. They are opened first (for
// at most 10 s: a server that stops accepting leaves the rest unopened, which is counted).
void measure_under_slow_clients(uint16_t port, int slow) {
    std::atomic<bool> stop{false}, ready{false};
    std::atomic<int> opened{0};
    std::thread attacker([&] {
        std::vector<RawConnection> conns(static_cast<size_t>(slow));
        const std::string request = post_text("/v1/matches/list", list_body().dump());
        auto from = [](size_t i) { return "127.0.9." + std::to_string(1 + i % 25); };
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (size_t i = 0; i < conns.size() && std::chrono::steady_clock::now() < give_up; ++i)
            opened += conns[i].open(port, from(i));
        ready = true;
        for (size_t sent = 0; !stop; ++sent) {
            for (size_t i = 0; i < conns.size(); ++i)
                if (!conns[i].send(request.substr(sent % request.size(), 1))) conns[i].open(port, from(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    while (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    constexpr int kRequests = 400;
    std::vector<double> us;
    int tried = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (; tried < kRequests && std::chrono::steady_clock::now() < give_up; ++tried) {
        Api api(port);
        const auto t0 = std::chrono::steady_clock::now();
        const int status = api.list(list_body()).status;
        const auto t1 = std::chrono::steady_clock::now();
        if (status == 200) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    stop = true;
    attacker.join();
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us.empty() ? -1.0 : us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
    std::printf("store=memory slow_connections=%d slow_opened=%d list_median_us=%.0f list_p99_us=%.0f answered=%zu/%d\n",
                slow, opened.load(), at(0.5), at(0.99), us.size(), tried);
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::printf("cores=%u seconds_per_run=%.1f\n", std::thread::hardware_concurrency(), kSeconds);
    {
        MatchmakerService service(quiet("memory", kOpenRooms));
        std::string why;
        if (service.start(why) && fill(service.port(), 0, kOpenRooms)) {
            measure_under_slow_clients(service.port(), 0);
            measure_under_slow_clients(service.port(), 200);
        }
    }
    measure_lists("memory", "memory");
    {
        MatchmakerService service(quiet("memory", kMemoryRooms));
        std::string why;
        if (service.start(why)) {
            fill(service.port(), 0, 100);  // the server's own first allocations are not rooms
            malloc_trim(0);
            const size_t before = mallinfo2().uordblks;
            fill(service.port(), 100, kMemoryRooms);
            const size_t after = mallinfo2().uordblks;
            std::printf("store=memory rooms=%d bytes_per_room=%.0f\n", kMemoryRooms,
                        double(after - before) / kMemoryRooms);
        }
    }

    RedisServer redis;
    std::string why;
    if (!redis.start(why)) {
        std::printf("store=redis skipped=\"%s\"\n", why.c_str());
        return 0;
    }
    measure_lists("redis", redis.url());
    redis.command({"FLUSHALL"});
    MatchmakerService service(quiet(redis.url(), kMemoryRooms + 100));
    if (service.start(why)) {
        fill(service.port(), 0, 100);
        const long before = redis_used_memory(redis);
        fill(service.port(), 100, kMemoryRooms);
        const long after = redis_used_memory(redis);
        std::printf("store=redis rooms=%d bytes_per_room=%.0f\n", kMemoryRooms, double(after - before) / kMemoryRooms);
    }
    return 0;
}
