// The cost of one offline battle frame as the enemy count grows: the game's own components
// (drive, enemy brains and guns, bullets, health) on real physics and navigation, headless,
// one thread, a fixed step of 1/60 s.
//
// The arena: flat ground 100 x 100 with four boundary walls and 60 crates 2 x 2 x 2 placed by
// a fixed seed, the centre kept clear. The player's tank drives a circle of radius 6 at 5 units
// per second. N enemy tanks start at random free places on a ring 30 to 45 units from the
// centre; their agents chase the tank at 4 units per second, their turrets aim level and
// their guns fire every 2.0 s while within 15 units; bullets fly at 100 units per second and
// vanish on first contact or beyond 60 units.
//
// Prints one line per N:
//   N=<n> frame_ms_mean=<x> frame_ms_median=<y> frame_ms_p99=<p> shells_alive=<z>
//   overlapping_pairs=<o> player_lifted_frames=<l> peak_rss_mb=<m>
// over the measured frames: shells_alive is the mean number of bullets in flight;
// overlapping_pairs the mean number of enemy-enemy and enemy-player pairs whose centres are
// closer than their box colliders' widths (the mean of the two), which is what a player sees
// as tanks inside one another; player_lifted_frames the frames in which the player's tank
// stood higher than the flat ground puts it, that is on top of an enemy.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>
#include <unordered_map>
#include <vector>

#include "offline/PlayerHealth.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/template.h"
#include "platform/input/input.h"
#include "platform/navigation/navigation.h"
#include "platform/physics/physics.h"
#include "tank/Joystick.h"

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kHalf = 50;
constexpr float kCircle = 6;
constexpr float kTankSpeed = 5;
constexpr int kWarmup = 120;
constexpr int kMeasured = 600;
constexpr float kOriginHeight = 3.05f;  // the tank's origin above its lowest point
constexpr float kLiftedAbove = 0.1f;    // higher than this above the ground: standing on something

// Holds the drive stick so that the tank goes round the circle: the tangent, plus a pull
// back onto the circle when it has drifted (walls of crates never stand on it).
class CircleDriver : public Component {
public:
    void on_update() override {
        SceneObject* tank = find_with_tag("Player");
        if (!tank) return;
        Vec3 p = tank->position();
        Vec3 r(p.x, 0, p.z);
        float len = glm::length(r);
        Vec3 radial = len > 1e-3f ? r / len : Vec3(1, 0, 0);
        Vec3 tangent(-radial.z, 0, radial.x);
        Vec3 dir = glm::normalize(tangent + radial * ((kCircle - len) * 0.5f));
        input::set_override(kAxisDriveX, dir.x);
        input::set_override(kAxisDriveZ, dir.z);
    }
};

void make_templates() {
    Template::from_json("BenchBullet", Json::parse(R"({"name": "BenchBullet", "layer": "Ignore Raycast", "components": [
        {"type": "SphereCollider", "radius": 0.16},
        {"type": "PhysicsBody", "mass": 0.2, "use_gravity": false, "continuous": true},
        {"type": "EnemyBullet", "damage": 1, "range": 60}]})"));
    Template::from_json("BenchEnemy", Json::parse(R"({"name": "BenchEnemy", "tag": "Enemy", "components": [
        {"type": "NavAgent", "speed": 4, "angular_speed": 160, "acceleration": 10, "stopping_distance": 4,
         "radius": 1.2, "height": 1.6},
        {"type": "Enemy", "range": 15, "agent": "", "enemyGun": "Turret"},
        {"type": "BoxCollider", "size": [2.4, 2.0, 3.0], "center": [0, 1.0, 0]},
        {"type": "Health", "startHealth": 35, "damage": 10}],
      "children": [{"name": "Turret", "position": [0, 1.15, 0], "children": [
        {"name": "Muzzle", "position": [0, 0.25, 2.25],
         "components": [{"type": "Enemybulletrelease", "enemyBullet": "BenchBullet", "fulltime": 2.0}]}]}]})"));
    Template::from_json("BenchPlayer", Json::parse(R"({"name": "BenchPlayer", "tag": "Player", "components": [
        {"type": "CharacterController", "radius": 1.1, "height": 2.2, "center": [0, -1.95, 0], "step_offset": 0.35},
        {"type": "BoxCollider", "size": [2.6, 1.35, 3.3], "center": [0, -2.375, 0]},
        {"type": "PlayerHealth", "startHealth": 1e9},
        {"type": "Tank.Joystick", "speed": 5}]})"));
}

struct Result {
    double mean_ms = 0, median_ms = 0, p99_ms = 0, shells = 0, overlaps = 0;
    int lifted = 0;
};

// A tank's footprint for the overlap count: the centre of its box collider, level, and the
// box's width (its narrower side).
struct Footprint {
    float x, z, width;
};

bool footprint(SceneObject& o, Footprint& f) {
    auto* box = o.get_component<BoxCollider>();
    if (!box) return false;
    Vec3 c = o.position() + o.rotation() * (box->center * o.scale());
    Vec3 size = glm::abs(box->size * o.scale());
    f = {c.x, c.z, std::min(size.x, size.z)};
    return true;
}

// Pairs of tanks closer than their widths this frame, on a grid of cells as wide as the
// widest tank so that only neighbouring cells are compared.
int overlapping_pairs(SceneObject* player, const std::vector<SceneObject*>& enemies) {
    std::vector<Footprint> fs;
    Footprint f;
    bool has_player = player && footprint(*player, f);
    if (has_player) fs.push_back(f);
    for (SceneObject* e : enemies)
        if (footprint(*e, f)) fs.push_back(f);
    float cell = 0;
    for (auto& x : fs) cell = std::max(cell, x.width);
    if (fs.size() < 2 || cell <= 0) return 0;
    auto key = [&](int i, int j) { return (int64_t(i) << 32) ^ uint32_t(j); };
    std::unordered_map<int64_t, std::vector<int>> grid;
    auto at = [&](float v) { return int(std::floor(v / cell)); };
    for (int i = 0; i < int(fs.size()); ++i) grid[key(at(fs[i].x), at(fs[i].z))].push_back(i);
    int n = 0;
    for (int i = 0; i < int(fs.size()); ++i)
        for (int di = -1; di <= 1; ++di)
            for (int dj = -1; dj <= 1; ++dj) {
                auto it = grid.find(key(at(fs[i].x) + di, at(fs[i].z) + dj));
                if (it == grid.end()) continue;
                for (int j : it->second) {
                    if (j <= i) continue;
                    float dx = fs[i].x - fs[j].x, dz = fs[i].z - fs[j].z;
                    float w = 0.5f * (fs[i].width + fs[j].width);
                    n += dx * dx + dz * dz < w * w;
                }
            }
    return n;
}

int bullets_alive(Engine& eng) {
    int n = 0;
    for (auto& o : eng.objects())
        if (!o->destroy_requested() && o->name == "BenchBullet") ++n;
    return n;
}

Result run(Engine& eng, Navigation& nav, int n_enemies) {
    eng.clear_scene();
    input::reset();
    PlayerHealth::isDead = false;

    // Ground and walls.
    auto block = [&](const char* name, Vec3 at, Vec3 size, int nav_role) {
        SceneObject& w = eng.create_object(name);
        w.local_position = at;
        auto& c = w.add_component<BoxCollider>();
        c.size = size;
        c.nav_role = nav_role;
    };
    auto wall = [&](const char* name, Vec3 at, Vec3 size) { block(name, at, size, 2); };
    block("Ground", {0, -0.5f, 0}, {2 * kHalf, 1, 2 * kHalf}, 1);
    wall("WallN", {0, 2, kHalf + 1}, {2 * kHalf + 4, 4, 2});
    wall("WallS", {0, 2, -kHalf - 1}, {2 * kHalf + 4, 4, 2});
    wall("WallE", {kHalf + 1, 2, 0}, {2, 4, 2 * kHalf});
    wall("WallW", {-kHalf - 1, 2, 0}, {2, 4, 2 * kHalf});

    // 60 crates by a fixed seed, none within 10 units of the centre (the tank's circle).
    std::mt19937 rng(60);
    std::uniform_real_distribution<float> u(-kHalf + 3, kHalf - 3);
    std::vector<Vec3> crates;
    while (crates.size() < 60) {
        Vec3 c(u(rng), 1, u(rng));
        if (glm::length(Vec3(c.x, 0, c.z)) < 10) continue;
        bool clear = true;
        for (auto& o : crates) clear = clear && glm::length(o - c) > 3.5f;
        if (!clear) continue;
        crates.push_back(c);
        wall("Crate", c, {2, 2, 2});
    }

    NavSettings ns;
    ns.agent_radius = 1.3f;
    ns.agent_climb = 0.5f;
    ns.cell_size = 0.4f;
    if (!nav.bake(ns)) std::fprintf(stderr, "battle_frame: the navmesh could not be baked\n");

    eng.instantiate(Template::find("BenchPlayer"), {kCircle, kOriginHeight + 0.02f, 0}, identity_rotation());
    eng.create_object("Driver").add_component<CircleDriver>();

    // Enemies on the ring, on free ground, apart from one another.
    std::mt19937 erng(400 + n_enemies);
    std::uniform_real_distribution<float> ang(0, 6.2831853f), rad(30, 45);
    std::vector<Vec3> placed;
    int tries = 0;
    while (int(placed.size()) < n_enemies && tries < 200000) {
        ++tries;
        float a = ang(erng), r = rad(erng);
        Vec3 p(std::cos(a) * r, 0, std::sin(a) * r);
        if (std::fabs(p.x) > kHalf - 2.5f || std::fabs(p.z) > kHalf - 2.5f) continue;
        bool free = true;
        for (auto& c : crates) free = free && (std::fabs(c.x - p.x) > 2.8f || std::fabs(c.z - p.z) > 2.8f);
        const float spacing = 2.2f;
        for (auto& o : placed) free = free && glm::length(o - p) > spacing;
        if (!free) continue;
        placed.push_back(p);
        eng.instantiate(Template::find("BenchEnemy"), p, identity_rotation());
    }
    if (int(placed.size()) < n_enemies)
        std::fprintf(stderr, "battle_frame: only %zu free places for %d enemies\n", placed.size(), n_enemies);

    for (int i = 0; i < kWarmup; ++i) eng.step_frame();
    std::vector<double> ms;
    double shells = 0, overlaps = 0;
    int lifted = 0;
    for (int i = 0; i < kMeasured; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        eng.step_frame();
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        shells += bullets_alive(eng);
        SceneObject* tank = find_with_tag("Player");
        overlaps += overlapping_pairs(tank, find_all_with_tag("Enemy"));
        lifted += tank && tank->position().y > kOriginHeight + kLiftedAbove;
    }
    if (std::getenv("TB_BENCH_VERBOSE")) {
        int near = 0;
        SceneObject* tank = find_with_tag("Player");
        for (SceneObject* e : find_all_with_tag("Enemy"))
            if (tank && distance(e->position(), tank->position()) <= 15) ++near;
        std::fprintf(stderr, "N=%d: %d enemies within 15 units at the end; tank at (%.1f, %.1f, %.1f)\n", n_enemies,
                     near, tank ? tank->position().x : 0.f, tank ? tank->position().y : 0.f,
                     tank ? tank->position().z : 0.f);
    }
    Result r;
    r.mean_ms = std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size());
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    r.median_ms = ms[ms.size() / 2];
    std::nth_element(ms.begin(), ms.begin() + ms.size() * 99 / 100, ms.end());
    r.p99_ms = ms[ms.size() * 99 / 100];
    r.shells = shells / kMeasured;
    r.overlaps = overlaps / kMeasured;
    r.lifted = lifted;
    return r;
}

double peak_rss_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

// Arguments, if any, are the enemy counts to run (default 50 100 200 400).
int main(int argc, char** argv) {
    std::vector<int> counts = {50, 100, 200, 400};
    if (argc > 1) counts.clear();
    for (int i = 1; i < argc; ++i) {
        int n = std::atoi(argv[i]);
        if (n < 1 || n > 5000) {
            std::fprintf(stderr, "battle_frame: enemy counts are 1 to 5000, not \"%s\"\n", argv[i]);
            return 2;
        }
        counts.push_back(n);
    }
    logsink::set_echo(false);
    EngineOptions o;
    o.fixed_dt = kDt;
    o.assets_dir = TB_ASSETS_DIR;
    Engine eng(o);
    eng.seed(7);
    eng.add_system<PhysicsWorld>();
    Navigation& nav = eng.add_system<Navigation>();
    make_templates();
    for (int n : counts) {
        Result r = run(eng, nav, n);
        std::printf(
            "N=%d frame_ms_mean=%.3f frame_ms_median=%.3f frame_ms_p99=%.3f shells_alive=%.1f overlapping_pairs=%.2f "
            "player_lifted_frames=%d peak_rss_mb=%.1f\n",
            n, r.mean_ms, r.median_ms, r.p99_ms, r.shells, r.overlaps, r.lifted, peak_rss_mb());
        std::fflush(stdout);
    }
    return 0;
}
