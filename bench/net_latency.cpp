// How soon a hit and a move show on every screen of an online match, and what the link
// carries meanwhile. A host and two players, each its own process of this program running the
// match scene and the game's tank at 60 frames a second, the players reaching the host through
// a relay in this process that holds every datagram 40 ms each way (a good mobile link). Each
// player drives its tank along a lane, stopping between legs, and fires bursts at the other
// with the fire stick, its turret following the other tank as a player's does; the host plays
// the same way from a lane of its own, firing at the nearer player. Several runs,
// each with new processes, so that the peers' network ticks fall at random phases.
//
// Every process stamps what it sees with the machine's monotonic clock, which all of them
// share: a hit report leaving the shooter, the damage call taking effect on each peer, and
// every tank's position each frame. Printed, one line:
//
//   delay_ms            the relay's delay, each way
//   hit_host_ms_median  hit report made -> the damage on the host
//   hit_victim_ms_*     ... -> the damage on the victim's own screen (median, 95th percentile)
//   confirm_ms_median   ... -> the shooter sees the victim's health drop
//   lag_host_m          how far the host's copy of a tank at top speed is behind the tank
//   lag_client_m        ... the other player's copy
//   stop_overshoot_m    how far past the point where a tank stopped its copies stand still
//                       (of the stops where the tank stood still until the copies were looked at)
//   down_Bps, up_Bps    what a player receives and sends a second, with UDP/IP headers
//
// Usage: net_latency [--runs N] [--seconds S] [--verbose]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "online/combat/playershootNet.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/template.h"
#include "platform/input/input.h"
#include "platform/net/replication.h"
#include "platform/physics/physics.h"
#include "platform/ui/widgets.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMatchScene = 11;
constexpr int kFps = 60;
constexpr double kDelay = 0.040;      // seconds each way through the relay
constexpr float kTopSpeed = 6.0f;     // the tank template's drive speed, m/s
constexpr double kUdpIpHeaders = 28;  // bytes of IPv4 and UDP around every datagram
constexpr float kStoodStill = 0.02f;  // metres a stopped tank may move and still count as standing

double now_s() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// ------------------------------------------------------------------ the relay

// Holds every datagram between the players and the host for kDelay, both ways, and counts
// what passes in the measured window.
class DelayRelay {
public:
    DelayRelay(uint16_t server_port, double window_start, double window_end) : from_(window_start), to_(window_end) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        server_ = a;
        server_.sin_port = htons(server_port);
        thread_ = std::thread([this] { run(); });
    }
    ~DelayRelay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    uint16_t port() const { return port_; }
    double up_bytes() const { return up_; }
    double down_bytes() const { return down_; }

private:
    struct Held {
        double due;
        bool to_server;
        std::vector<uint8_t> bytes;
        bool operator>(const Held& o) const { return due > o.due; }
    };
    void run() {
        std::vector<uint8_t> buf(65536);
        while (!stop_) {
            double now = now_s();
            int wait_ms = 5;
            if (!held_.empty()) wait_ms = std::clamp(int(std::ceil((held_.top().due - now) * 1000)), 0, 5);
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN)) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n > 0) {
                    bool from_server = from.sin_port == server_.sin_port;
                    if (!from_server) client_ = from, have_client_ = true;
                    if (!from_server || have_client_) {
                        double t = now_s();
                        if (t >= from_ && t < to_) (from_server ? down_ : up_) += double(n) + kUdpIpHeaders;
                        held_.push({t + kDelay, !from_server, std::vector<uint8_t>(buf.begin(), buf.begin() + n)});
                    }
                }
            }
            // Sent as late as the clock allows: never early, a fraction of a millisecond late.
            while (!held_.empty() && held_.top().due <= now_s()) {
                const Held& h = held_.top();
                const sockaddr_in& to = h.to_server ? server_ : client_;
                ::sendto(fd_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                held_.pop();
            }
            if (!held_.empty() && held_.top().due - now_s() < 0.002)
                while (!held_.empty() && held_.top().due > now_s()) std::this_thread::yield();
        }
    }
    double from_, to_;
    int fd_ = -1;
    uint16_t port_ = 0;
    sockaddr_in server_{}, client_{};
    bool have_client_ = false;
    std::priority_queue<Held, std::vector<Held>, std::greater<Held>> held_;
    std::atomic<bool> stop_{false};
    std::atomic<double> up_{0}, down_{0};
    std::thread thread_;
};

// ------------------------------------------------------------------ one peer's process

struct PeerArgs {
    bool host = false;
    uint16_t port = 0;
    std::string out;
    double start = 0, end = 0;  // the play, on the shared clock
    uint32_t seed = 1;
    int lane = 0;
};

Vec3 flat(Vec3 v) { return {v.x, 0, v.z}; }

// A player's hands: the drive stick takes the tank from one end of its lane to the other with
// a pause at each end; the fire stick points at the other player's tank in bursts.
class Hands {
public:
    Hands(int lane, uint32_t seed) : random_(seed) {
        // Both lanes lie in the open north-east of the arena, in sight of each other.
        if (lane == 0) ends_[0] = {17, 0, 17}, ends_[1] = {29, 0, 17};
        else if (lane == 1) ends_[0] = {27, 0, -6}, ends_[1] = {27, 0, 6};
        else ends_[0] = {-6, 0, 24}, ends_[1] = {6, 0, 24};  // the host's, where it arrived
    }

    // Sets the sticks for this frame; writes go and halt events.
    void frame(double t, Vec3 own, const Vec3* target, uint32_t id, std::FILE* out) {
        if (!reached_start_) {
            Vec3 d = flat(ends_[0] - own);
            if (glm::length(d) < 0.2f) {
                reached_start_ = true;
                pause_until_ = t + 0.5;
                sticks(0, 0);
            } else {
                Vec3 u = glm::normalize(d);
                float k = std::min(1.0f, glm::length(d) / (kTopSpeed / kFps));
                sticks(u.x * k, u.z * k);
            }
        } else if (moving_) {
            Vec3 d = flat(ends_[to_] - own);
            if (glm::length(d) <= kTopSpeed / kFps || t > leg_deadline_) {
                moving_ = false;
                sticks(0, 0);
                std::uniform_real_distribution<double> pause(0.9, 1.5);
                pause_until_ = t + pause(random_);
                std::fprintf(out, "H %.6f %u\n", t, id);
            } else {
                Vec3 u = glm::normalize(d);
                sticks(u.x, u.z);
            }
        } else if (t >= pause_until_) {
            moving_ = true;
            to_ = 1 - to_;
            leg_deadline_ = t + 4;
            std::fprintf(out, "G %.6f %u\n", t, id);
            Vec3 u = glm::normalize(flat(ends_[to_] - own));
            sticks(u.x, u.z);
        }
        // Bursts of about a second on the fire stick, a rest between.
        if (t >= burst_change_) {
            firing_ = !firing_;
            std::uniform_real_distribution<double> rest(0.6, 1.2);
            burst_change_ = t + (firing_ ? 1.0 : rest(random_));
        }
        Vec3 aim{0, 0, 0};
        if (firing_ && target && reached_start_) {
            Vec3 d = flat(*target - own);
            if (glm::length(d) > 0.5f) aim = glm::normalize(d);
        }
        input::set_override(kAxisFireX, aim.x);
        input::set_override(kAxisFireZ, aim.z);
    }

private:
    void sticks(float x, float z) {
        input::set_override(kAxisDriveX, x);
        input::set_override(kAxisDriveZ, z);
    }
    std::mt19937 random_;
    Vec3 ends_[2];
    bool reached_start_ = false, moving_ = false, firing_ = false;
    int to_ = 0;
    double pause_until_ = 0, leg_deadline_ = 0, burst_change_ = 0;
};

int run_peer(const PeerArgs& a) {
    logsink::set_echo(false);
    std::FILE* out = std::fopen(a.out.c_str(), "w");
    if (!out) return 2;
    EngineOptions o;  // the wall clock, as the game runs
    Engine engine(o);
    engine.add_system<PhysicsWorld>();
    Replication& net = engine.add_system<Replication>();
    // Health enough that no tank dies: a death parks the tank far away and a respawn puts it
    // elsewhere, which would count as lag. Every peer has the same template.
    {
        std::ifstream f(engine.assets_dir() + "/templates/NetPlayerTank.json");
        Json t = Json::parse(f);
        for (auto& c : t["components"])
            if (c["type"] == "Player") c["maxhealth"] = 1000000;
        Template::from_json("NetPlayerTank", t);
    }
    net.player_template = "NetPlayerTank";
    net.register_spawnable("NetShell");
    net.register_spawnable("TankArrival");

    // A damage call taking effect here, and a hit report leaving here.
    net.capture = [&](const CaptureRecord& r) {
        if (r.bytes.size() < 10) return;
        NetReader rd(r.bytes);
        net::MessageHeader h;
        if (!net::read_header(rd, h)) return;
        uint32_t hash = rd.read_packed();
        uint32_t object = rd.read_identity();
        if (!r.sent && h.type == net::kClientCallMessage && hash == uint32_t(Player::kRpcRpcTakeDamage)) {
            rd.read_int32();
            std::string source = rd.read_text();
            NetIdentity* id = net.find(object);
            Player* p = id ? id->find_component<Player>() : nullptr;
            std::fprintf(out, "D %.6f %u %s %d\n", now_s(), object, source.c_str(), p && !p->isDead() ? 1 : 0);
        } else if (r.sent && h.type == net::kCommandMessage && hash == uint32_t(playershootNet::kCmdCmdPlayerShot)) {
            std::string victim = rd.read_text();
            rd.read_int32();
            std::string source = rd.read_text();
            std::fprintf(out, "S %.6f %s %s\n", now_s(), victim.c_str(), source.c_str());
        }
    };

    if (a.host) {
        if (!net.start_host(0, "127.0.0.1", kMatchScene)) return 3;
        std::printf("PORT %u\n", net.port());
        std::fflush(stdout);
    } else if (!net.start_client("127.0.0.1", a.port)) {
        return 3;
    }

    Hands hands(a.lane, a.seed);
    bool started = false;
    auto next = Clock::now();
    while (now_s() < a.end) {
        double t = now_s();
        SceneObject* own = nullptr;
        const Player* target = nullptr;
        for (Player* p : GameManagerNet::GetAllPlayers()) {
            if (!p->identity() || !p->identity()->spawned()) continue;
            bool mine = p->is_local_player();
            if (mine) own = &p->object();
            if (t >= a.start - 1) {
                Vec3 pos = p->position();
                std::fprintf(out, "P %.6f %u %d %.4f %.4f\n", t, p->net_id(), mine ? 1 : 0, pos.x, pos.z);
            }
        }
        if (a.host && !started && GameManagerNet::GetAllPlayers().size() == 3) {
            if (SceneObject* b = engine.find_path("/Lobby/LobbyPanel/Box/StartButton"))
                if (auto* button = b->get_component<Button>()) started = button->press();
        }
        if (own && t >= a.start) {
            // A player fires at the other player: of the tanks not its own, the one farthest
            // from the host's lane. The host fires at the nearest.
            Vec3 host_lane{0, 0, 24};
            float best = 0;
            for (Player* p : GameManagerNet::GetAllPlayers()) {
                if (p->is_local_player() || p->isDead()) continue;
                float d = glm::length(flat(p->position() - (a.host ? own->position() : host_lane)));
                if (a.host) d = -d;
                if (!target || d > best) best = d, target = p;
            }
            Vec3 tp = target ? target->position() : Vec3{};
            hands.frame(t, own->position(), target ? &tp : nullptr, own->get_component<NetIdentity>()->net_id(), out);
        }
        engine.step_frame();
        next += std::chrono::microseconds(1000000 / kFps);
        std::this_thread::sleep_until(next);
        if (Clock::now() > next + std::chrono::milliseconds(100)) next = Clock::now();  // a stall is not made up
    }
    std::fclose(out);
    net.stop();
    return 0;
}

// ------------------------------------------------------------------ the figures

struct Pos {
    double t;
    float x, z;
};
using Track = std::vector<Pos>;

// The position on a track at t, between the two samples around it.
bool at(const Track& tr, double t, Vec3& p) {
    auto it = std::lower_bound(tr.begin(), tr.end(), t, [](const Pos& s, double v) { return s.t < v; });
    if (it == tr.begin() || it == tr.end()) return false;
    const Pos& b = *it;
    const Pos& a = *(it - 1);
    if (b.t - a.t > 0.1) return false;
    double u = (t - a.t) / (b.t - a.t);
    p = {float(a.x + (b.x - a.x) * u), 0, float(a.z + (b.z - a.z) * u)};
    return true;
}

struct PeerLog {
    std::map<uint32_t, Track> tracks;  // by tank, as this peer shows it
    uint32_t own = 0;
    struct Damage {
        double t;
        uint32_t victim;
        std::string source;
        bool alive;
    };
    std::vector<Damage> damage;
    struct Shot {
        double t;
        std::string victim, source;
    };
    std::vector<Shot> shots;
    struct Turn {
        double t;
        bool go;
    };
    std::vector<Turn> turns;
};

PeerLog read_log(const std::string& path) {
    PeerLog l;
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        char k = 0;
        s >> k;
        if (k == 'P') {
            Pos p;
            uint32_t id;
            int own;
            s >> p.t >> id >> own >> p.x >> p.z;
            l.tracks[id].push_back(p);
            if (own) l.own = id;
        } else if (k == 'D') {
            PeerLog::Damage d;
            std::string word, num;
            int alive;
            s >> d.t >> d.victim >> word >> num >> alive;
            d.source = word + " " + num;
            d.alive = alive;
            l.damage.push_back(d);
        } else if (k == 'S') {
            PeerLog::Shot h;
            std::string a, b, c, e;
            s >> h.t >> a >> b >> c >> e;
            h.victim = a + " " + b;
            h.source = c + " " + e;
            l.shots.push_back(h);
        } else if (k == 'G' || k == 'H') {
            double t;
            s >> t;
            l.turns.push_back({t, k == 'G'});
        }
    }
    return l;
}

struct Figures {
    std::vector<double> hit_host, hit_victim, confirm, lag_host, lag_client, overshoot;
    double down = 0, up = 0, seconds = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}
double mean(const std::vector<double>& v) {
    if (v.empty()) return NAN;
    double s = 0;
    for (double x : v) s += x;
    return s / double(v.size());
}

void measure(const PeerLog& host, const PeerLog players[2], double from, double to, Figures& f) {
    auto id_of = [](const std::string& player_id) { return uint32_t(std::stoul(player_id.substr(7))); };
    // Hits: the k-th report of a shooter on a victim is the k-th damage call of that pair on
    // every peer, reliable and in order from end to end.
    for (int s = 0; s < 2; ++s) {
        const PeerLog& shooter = players[s];
        const PeerLog& victim = players[1 - s];
        auto calls = [&](const PeerLog& at_peer) {
            std::vector<const PeerLog::Damage*> v;
            for (auto& d : at_peer.damage)
                if (d.victim == victim.own && id_of(d.source) == shooter.own) v.push_back(&d);
            return v;
        };
        auto on_host = calls(host), on_victim = calls(victim), on_shooter = calls(shooter);
        size_t k = 0;
        for (auto& shot : shooter.shots) {
            if (id_of(shot.victim) != victim.own) continue;
            size_t i = k++;
            if (shot.t < from || shot.t > to) continue;
            auto take = [&](const std::vector<const PeerLog::Damage*>& v, std::vector<double>& into) {
                if (i < v.size() && v[i]->alive) into.push_back((v[i]->t - shot.t) * 1000);
            };
            take(on_host, f.hit_host);
            take(on_victim, f.hit_victim);
            take(on_shooter, f.confirm);
        }
    }
    // Motion: each player's own track is the truth; the host's and the other player's copies
    // are compared with it at the same moments.
    for (int m = 0; m < 2; ++m) {
        const PeerLog& mover = players[m];
        auto own_it = mover.tracks.find(mover.own);
        if (own_it == mover.tracks.end()) continue;
        const Track& truth = own_it->second;
        const PeerLog* observers[2] = {&host, &players[1 - m]};
        for (size_t i = 0; i + 1 < mover.turns.size(); ++i) {
            if (!mover.turns[i].go || mover.turns[i + 1].go) continue;
            double go = mover.turns[i].t, halt = mover.turns[i + 1].t;
            double next_go = i + 2 < mover.turns.size() ? mover.turns[i + 2].t : to;
            if (go < from || halt > to) continue;
            Vec3 a, b, stop;
            if (!at(truth, go, a) || !at(truth, halt + 0.05, stop)) continue;
            Vec3 dir = glm::length(stop - a) > 1 ? glm::normalize(stop - a) : Vec3{0, 0, 0};
            for (int o = 0; o < 2; ++o) {
                auto c = observers[o]->tracks.find(mover.own);
                if (c == observers[o]->tracks.end()) continue;
                // At top speed: well into the leg and still going.
                for (auto& s : c->second) {
                    if (s.t < go + 0.5 || s.t > halt - 0.02) continue;
                    Vec3 real, before;
                    if (!at(truth, s.t, real) || !at(truth, s.t - 0.25, before)) continue;
                    if (glm::length(real - before) < 0.95f * kTopSpeed * 0.25f) continue;  // held up by something
                    float d = glm::length(Vec3{s.x, 0, s.z} - real);
                    (o == 0 ? f.lag_host : f.lag_client).push_back(d);
                }
                // Settled: most of the pause later, the copy should stand where the tank stopped.
                // Only a tank that has stood there since counts: one pushed meanwhile (a shell,
                // the other tank, a respawn) stopped somewhere else, and its copies follow it.
                double look = std::min(halt + 0.8, next_go - 0.02);
                Vec3 shown, still;
                if (look > halt + 0.5 && at(c->second, look, shown) && at(truth, look, still) &&
                    glm::length(still - stop) < kStoodStill && glm::length(dir) > 0)
                    f.overshoot.push_back(std::max(0.0f, glm::dot(shown - stop, dir)));
            }
            (void)b;
        }
    }
}

// ------------------------------------------------------------------ the runs

pid_t spawn_peer(const std::string& self, const std::vector<std::string>& args, int* stdout_fd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    for (auto& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int pipefd[2] = {-1, -1};
    if (stdout_fd) {
        if (::pipe(pipefd) != 0) return -1;
        posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
        posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (stdout_fd) {
        ::close(pipefd[1]);
        *stdout_fd = pipefd[0];
    }
    return pid;
}

std::string fmt_time(double t) {
    char b[64];
    std::snprintf(b, sizeof b, "%.6f", t);
    return b;
}

bool one_run(const std::string& self, const std::filesystem::path& dir, int run, double seconds, Figures& f) {
    std::mt19937 random(uint32_t(run) * 7919u + uint32_t(now_s() * 1000));
    std::uniform_real_distribution<double> phase(0, 0.1);
    // Joining takes a few seconds; then the players drive and fire.
    double start = now_s() + 7 + phase(random);
    double from = start + 2, end = start + 2 + seconds;
    std::string files[3];
    for (int i = 0; i < 3; ++i) files[i] = (dir / ("run" + std::to_string(run) + "_" + std::to_string(i))).string();
    auto common = [&](int i) {
        return std::vector<std::string>{"--peer",  i == 0 ? "host" : "player",
                                        "--out",   files[i],
                                        "--start", fmt_time(start),
                                        "--end",   fmt_time(end + 0.5),
                                        "--seed",  std::to_string(random()),
                                        "--lane",  std::to_string(i == 0 ? 2 : i - 1)};
    };
    int host_out = -1;
    pid_t host = spawn_peer(self, common(0), &host_out);
    if (host < 0) return false;
    // The host says which port it took.
    std::string said;
    char c;
    while (said.find('\n') == std::string::npos && ::read(host_out, &c, 1) == 1) said += c;
    ::close(host_out);
    unsigned port = 0;
    if (std::sscanf(said.c_str(), "PORT %u", &port) != 1) {
        ::waitpid(host, nullptr, 0);
        return false;
    }
    std::vector<std::unique_ptr<DelayRelay>> relays;
    std::vector<pid_t> players;
    for (int p = 0; p < 2; ++p) {
        relays.push_back(std::make_unique<DelayRelay>(uint16_t(port), from, end));
        // A random while between the two, so that their ticks fall where they may.
        std::this_thread::sleep_for(std::chrono::duration<double>(0.3 + phase(random)));
        auto args = common(p + 1);
        args.push_back("--port");
        args.push_back(std::to_string(relays.back()->port()));
        players.push_back(spawn_peer(self, args, nullptr));
    }
    bool ok = true;
    for (pid_t pid : {host, players[0], players[1]}) {
        int status = 0;
        if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    }
    if (!ok) return false;
    PeerLog host_log = read_log(files[0]);
    PeerLog player_logs[2] = {read_log(files[1]), read_log(files[2])};
    measure(host_log, player_logs, from, end, f);
    for (auto& r : relays) {
        f.down += r->down_bytes();
        f.up += r->up_bytes();
    }
    f.seconds += 2 * seconds;  // two players
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto value = [&](const std::string& name, const std::string& fallback) {
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == name) return args[i + 1];
        return fallback;
    };
    if (value("--peer", "") != "") {
        PeerArgs a;
        a.host = value("--peer", "") == "host";
        a.port = uint16_t(std::stoi(value("--port", "0")));
        a.out = value("--out", "");
        a.start = std::stod(value("--start", "0"));
        a.end = std::stod(value("--end", "0"));
        a.seed = uint32_t(std::stoul(value("--seed", "1")));
        a.lane = std::stoi(value("--lane", "0"));
        return run_peer(a);
    }
    int runs = std::clamp(std::stoi(value("--runs", "4")), 1, 100);
    double seconds = std::clamp(std::stod(value("--seconds", "20")), 5.0, 600.0);
    bool verbose = std::find(args.begin(), args.end(), "--verbose") != args.end();
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto dir = std::filesystem::temp_directory_path() / ("net_latency." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    Figures f;
    int failed = 0;
    for (int r = 0; r < runs; ++r)
        if (!one_run(self, dir, r, seconds, f)) ++failed;
    std::filesystem::remove_all(dir);
    if (failed == runs || f.seconds == 0) {
        std::fprintf(stderr, "net_latency: no run completed\n");
        return 1;
    }
    std::printf(
        "delay_ms=%.0f hit_host_ms_median=%.0f hit_victim_ms_median=%.0f hit_victim_ms_p95=%.0f "
        "confirm_ms_median=%.0f lag_host_m=%.2f lag_client_m=%.2f stop_overshoot_m=%.2f down_Bps=%.0f up_Bps=%.0f\n",
        kDelay * 1000, median(f.hit_host), median(f.hit_victim), percentile(f.hit_victim, 0.95), median(f.confirm),
        mean(f.lag_host), mean(f.lag_client), mean(f.overshoot), f.down / f.seconds, f.up / f.seconds);
    if (verbose)
        std::fprintf(stderr,
                     "runs=%d failed=%d hits=%zu/%zu/%zu lag_samples=%zu/%zu stops=%zu hit_host_p95=%.0f "
                     "confirm_p95=%.0f overshoot_max=%.2f\n",
                     runs, failed, f.hit_host.size(), f.hit_victim.size(), f.confirm.size(), f.lag_host.size(),
                     f.lag_client.size(), f.overshoot.size(), percentile(f.hit_host, 0.95), percentile(f.confirm, 0.95),
                     percentile(f.overshoot, 1.0));
    return failed ? 1 : 0;
}
