// The navigation system: navmesh per scene, agents in the backend's crowd.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/navigation/navigation_internal.h"

namespace {

Navigation* g_current = nullptr;

// A long frame moves agents by at most this much time, so that they do not overshoot
// corners or scatter when their separation is resolved in one big step.
constexpr float kMaxCrowdStep = 0.1f;
// A new destination this close to the one planned for only moves the end of the path.
constexpr float kReplanDistance = 1.0f;
constexpr float kArrived = 0.05f;
constexpr int kFirstCapacity = 16;
// A tank waiting behind another goes on once that one has moved this far, world units.
constexpr float kBlockerMoved = 0.05f;

const Vec3 kPlaceExtents{2.0f, 4.0f, 2.0f};

// An agent moves its object every frame: physics must know the object as a kinematic body,
// not as scenery, or each move re-sorts the static set and tests its pairs again.
void make_kinematic(SceneObject& o) {
    if (o.get_component<PhysicsBody>() || !o.get_component<Collider>()) return;
    auto body = std::make_shared<PhysicsBody>();
    body->is_kinematic = true;
    body->use_gravity = false;
    o.attach(body);
}

}  // namespace

REGISTER_COMPONENT(NavAgent, type) {
    type.setting("speed", &NavAgent::speed, {0, 100, "units per second"})
        .setting("angular_speed", &NavAgent::angular_speed, {0, 3600, "degrees per second"})
        .setting("acceleration", &NavAgent::acceleration, {0, 1000, "units per second squared"})
        .setting("stopping_distance", &NavAgent::stopping_distance, {0, 1000, "world units"})
        .setting("radius", &NavAgent::radius, {0.05, 10, "world units"})
        .setting("height", &NavAgent::height, {0.1, 20, "world units"})
        .setting("base_offset", &NavAgent::base_offset, {-100, 100, "world units"});
}

// ------------------------------------------------------------------ system
Navigation::Navigation() : impl_(std::make_unique<Impl>()) {
    g_current = this;
    impl_->adopt_existing();
}

Navigation::~Navigation() {
    for (NavAgent* a : impl_->agents) a->crowd_index = -1, a->wedged_ = 0, a->blocker_ = nullptr;
    impl_.reset();
    if (g_current == this) g_current = nullptr;
}

Navigation* Navigation::current() { return g_current; }

Navigation::Impl::~Impl() { drop_navmesh(); }

void Navigation::Impl::drop_navmesh() {
    for (NavAgent* a : agents) a->crowd_index = -1;
    backend.drop();
    last_nearest.valid = false;
    capacity = 0;
    crowd_radius = 0;
    polygons = 0;
}

void Navigation::Impl::adopt_existing() {
    if (!Engine::exists()) return;
    for (NavAgent* a : Engine::instance().find_components<NavAgent>())
        if (a->active_and_enabled()) add_agent(*a);
}

void Navigation::check_scene_settings(const Json& settings, const ParseContext& at) const {
    NavSettings::read(settings, at);
}

void Navigation::on_scene_loaded(const Json& settings) {
    // Checked before the scene was built: this does not fail.
    NavSettings s = NavSettings::read(settings, ParseContext{"scene", "/settings"});
    impl_->settings = s;
    if (gather_nav_geometry(s.agent_max_slope).walkable_colliders > 0) bake(s);
}

void Navigation::on_scene_unloading() { impl_->drop_navmesh(); }

bool Navigation::bake(const NavSettings& s) {
    auto t0 = std::chrono::steady_clock::now();
    impl_->drop_navmesh();
    impl_->settings = s;
    NavGeometry g = gather_nav_geometry(s.agent_max_slope);
    int polys = 0;
    if (!impl_->backend.bake(g, s, polys)) {
        log_warning("Navigation: nothing walkable to bake");
        return false;
    }
    impl_->polygons = polys;
    impl_->grow(kFirstCapacity, s.agent_radius);
    for (NavAgent* a : impl_->agents) impl_->place(*a);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    log_info("Navigation: navmesh of {} polygons baked in {:.0f} ms", polys, ms);
    return true;
}

bool Navigation::has_navmesh() const { return impl_->ready(); }
int Navigation::polygon_count() const { return impl_->polygons; }
int Navigation::crowd_capacity() const { return impl_->capacity; }
uint64_t Navigation::full_plans() const { return impl_->full_plans; }

bool Navigation::nearest_point(Vec3 p, Vec3& out) const {
    NavPoint on;
    if (!impl_->nearest(p + Vec3(0, impl_->lift(), 0), kPlaceExtents, on)) return false;
    out = on.at;
    out.y -= impl_->lift();
    return true;
}

void Navigation::after_late_update() {
    if (Engine::exists()) impl_->update(Engine::instance().delta_time());
}

// ------------------------------------------------------------------ agents
bool Navigation::Impl::nearest(Vec3 p, Vec3 ext, NavPoint& out) const {
    out = {};
    if (!ready()) return false;
    // Every enemy asks for the player's position each frame: the same question, one search.
    if (last_nearest.valid && last_nearest.at == p && last_nearest.extents == ext) {
        out = last_nearest.out;
        return last_nearest.found;
    }
    bool found = backend.nearest(p, ext, out);
    if (!found) out = {};
    last_nearest = {true, p, ext, found, out};
    return found;
}

NavBackend::AgentParams Navigation::Impl::params(const NavAgent& a, float max_speed) const {
    NavBackend::AgentParams p{};
    p.radius = std::max(0.05f, a.radius);
    p.height = std::max(0.1f, a.height);
    p.acceleration = std::max(0.01f, a.acceleration);
    p.max_speed = std::max(0.0f, max_speed);
    p.look_range = p.radius * settings.neighbour_range;
    p.path_range = p.radius * 30;
    return p;
}

void Navigation::Impl::add_agent(NavAgent& a) {
    if (std::find(agents.begin(), agents.end(), &a) != agents.end()) return;
    agents.push_back(&a);
    a.crowd_index = -1;
    place(a);
}

void Navigation::Impl::remove_agent(NavAgent& a) {
    take_out(a);
    std::erase(agents, &a);
    for (NavAgent* other : agents)
        if (other->blocker_ == &a) other->blocker_ = nullptr;
}

void Navigation::Impl::take_out(NavAgent& a) {
    if (ready() && a.crowd_index >= 0) backend.remove_agent(a.crowd_index);
    a.crowd_index = -1;
}

// Re-creates the crowd when it is full (spawners never stop) or an agent is wider than it
// was made for, keeping every agent where it is, with its speed and destination.
void Navigation::Impl::grow(int needed, float radius) {
    if (!ready() || (needed <= capacity && radius <= crowd_radius)) return;
    struct Kept {
        NavAgent* a;
        Vec3 pos, vel;
    };
    std::vector<Kept> kept;
    for (NavAgent* a : agents)
        if (a->crowd_index >= 0) {
            kept.push_back({a, backend.position(a->crowd_index), backend.velocity(a->crowd_index)});
            a->crowd_index = -1;
        }
    int cap = std::max(kFirstCapacity, capacity);
    while (cap < needed) cap *= 2;
    capacity = cap;
    crowd_radius = std::max({radius, crowd_radius, settings.agent_radius});
    backend.make_crowd(capacity, crowd_radius, std::clamp(settings.avoidance_quality, 0, 3));
    for (auto& k : kept) {
        int idx = backend.add_agent(k.pos, params(*k.a, k.a->speed));
        if (idx < 0) continue;
        k.a->crowd_index = idx;
        backend.set_velocity(idx, k.vel);
        if (k.a->has_destination_ && !k.a->arrived_) plan(*k.a, true);
    }
}

bool Navigation::Impl::place(NavAgent& a) {
    if (!ready() || !a.active_and_enabled()) return false;
    take_out(a);
    Vec3 at = a.object().position() - Vec3(0, a.base_offset - lift(), 0);
    NavPoint on;
    if (!nearest(at, kPlaceExtents, on)) {
        if (!a.warned_) log_warning("Navigation: {} stands off the navmesh", a.object().name);
        a.warned_ = true;
        return false;
    }
    int count = 0;
    for (NavAgent* other : agents) count += other->crowd_index >= 0;
    grow(count + 1, a.radius);
    int idx = backend.add_agent(on.at, params(a, a.speed));
    if (idx < 0) return false;
    a.crowd_index = idx;
    a.warned_ = false;
    a.wedged_ = 0;  // put somewhere new: nothing to wait behind
    a.placed_ = a.object().position();
    if (a.has_destination_ && !a.arrived_) plan(a, true);
    return true;
}

bool Navigation::Impl::plan(NavAgent& a, bool full) {
    if (!ready() || a.crowd_index < 0) return false;
    NavPoint on;
    if (!nearest(a.destination_ + Vec3(0, lift(), 0), kPlaceExtents, on)) return false;
    if (!full && backend.move_goal(a.crowd_index, on)) {
        // A target that crept: move the end of the path. Once it has crept far from where
        // the path was planned to, a full plan waits its turn (replan_due).
        if (distance(on.at, a.planned_) >= kReplanDistance) a.replan_due_ = true;
        return true;
    }
    if (!backend.plan(a.crowd_index, on)) return false;
    a.planned_ = on.at;
    a.replan_due_ = false;
    ++full_plans;
    return true;
}

// Full plans for targets that crept far, a few each frame, going on from where the last
// frame stopped: a crowd that planned together would otherwise replan together, all in one
// frame, every time the player has moved the replan distance.
void Navigation::Impl::replan_due() {
    int budget = settings.replans_per_frame;
    size_t n = agents.size();
    for (size_t k = 0; k < n && budget > 0; ++k) {
        size_t i = (replan_cursor + k) % n;
        NavAgent& a = *agents[i];
        if (!a.replan_due_) continue;
        a.replan_due_ = false;
        replan_cursor = i + 1;
        if (a.crowd_index >= 0 && a.has_destination_ && !a.arrived_ && plan(a, true)) --budget;
    }
}

float Navigation::Impl::remaining(const NavAgent& a) const {
    if (!ready() || a.crowd_index < 0 || !a.has_destination_ || a.arrived_) return 0;
    return backend.remaining(a.crowd_index);
}

void Navigation::Impl::update(float dt) {
    if (!ready()) return;
    // Agents that are new, were off the navmesh, or were moved by hand.
    auto list = agents;
    for (NavAgent* a : list) {
        if (!a->active_and_enabled()) continue;
        if (!a->kinematic_) make_kinematic(a->object()), a->kinematic_ = true;
        if (a->crowd_index < 0 || distance(a->object().position(), a->placed_) > 1e-3f) place(*a);
    }
    if (!(dt > 0)) return;  // time scale 0: nothing moves
    replan_due();

    for (NavAgent* a : agents) {
        if (a->crowd_index < 0) continue;
        // One wedged in a pack waits at rest instead of pressing on into the one it met (and
        // being sent back every frame), until that one moves or the wait is over.
        if (a->wedged_ > 0 && (!a->blocker_ || distance(a->blocker_->placed_, a->blocker_at_) > kBlockerMoved))
            a->wedged_ = 0;
        float top = a->wedged_ > 0 ? 0 : a->speed;
        a->wedged_ = std::max(0.0f, a->wedged_ - std::min(dt, kMaxCrowdStep));
        // Brake so as to come to rest at the stopping distance.
        if (a->has_destination_ && !a->arrived_) {
            float left = std::max(0.0f, remaining(*a) - std::max(a->stopping_distance, 0.0f));
            top = std::min(top, std::max(std::sqrt(2 * std::max(0.01f, a->acceleration) * left), std::min(top, 0.3f)));
        }
        backend.set_params(a->crowd_index, params(*a, top));
    }
    float step = std::min(dt, kMaxCrowdStep);
    backend.step(step);

    for (NavAgent* a : agents) {
        if (a->crowd_index < 0) continue;
        int id = a->crowd_index;
        SceneObject& o = a->object();
        a->placed_rotation_ = o.rotation();
        if (a->has_destination_ && !a->arrived_ && backend.path(id) == NavBackend::Path::following &&
            remaining(*a) <= std::max(a->stopping_distance, kArrived)) {
            backend.arrive(id);
            a->arrived_ = true;
        }
        o.set_position(backend.position(id) + Vec3(0, a->base_offset - lift(), 0));
        Vec3 v = backend.velocity(id);
        v.y = 0;
        // One held back last step keeps its heading: its speed is a step's acceleration from
        // rest, the way avoidance happened to pick, and turning would swing its corners into
        // those that held it (in a dense pack, every step again).
        if (!a->held_ && glm::length(v) > 0.05f) {
            // Turn towards where it is going, no faster than the angular speed; upright.
            Vec3 f = o.forward();
            float have = std::atan2(f.x, f.z), want = std::atan2(v.x, v.z);
            float turn = std::remainder(want - have, 2 * glm::pi<float>());
            float most = glm::radians(std::max(0.0f, a->angular_speed)) * step;
            turn = std::clamp(turn, -most, most);
            o.set_rotation(euler_degrees({0, glm::degrees(have + turn), 0}));
        }
    }
    apart.run(*this);
    for (NavAgent* a : agents)
        if (a->crowd_index >= 0) a->placed_ = a->object().position();
}

// ------------------------------------------------------------------ the component
void NavAgent::on_enable() {
    if (auto* n = Navigation::current()) n->impl().add_agent(*this);
}
void NavAgent::on_disable() {
    if (auto* n = Navigation::current()) n->impl().remove_agent(*this);
    crowd_index = -1;
}
void NavAgent::on_destroy() { on_disable(); }

bool NavAgent::set_destination(Vec3 point) {
    auto* n = Navigation::current();
    bool same_goal = has_destination_ && arrived_ && distance(point, destination_) < 1e-3f;
    destination_ = point;
    has_destination_ = true;
    if (!n || !n->has_navmesh()) return false;
    auto& impl = n->impl();
    if (same_goal) return true;  // already there
    bool was_arrived = arrived_;
    arrived_ = false;
    if (crowd_index < 0) {
        NavPoint on;
        return impl.nearest(point + Vec3(0, impl.lift(), 0), kPlaceExtents, on);
    }
    return impl.plan(*this, was_arrived);
}

bool NavAgent::has_path() const {
    auto* n = Navigation::current();
    if (!n || crowd_index < 0 || !has_destination_ || arrived_ || !n->impl().ready()) return false;
    NavBackend::Path p = n->impl().backend.path(crowd_index);
    return p == NavBackend::Path::following || p == NavBackend::Path::planning;
}

float NavAgent::remaining_distance() const {
    auto* n = Navigation::current();
    return n ? n->impl().remaining(*this) : 0;
}

Vec3 NavAgent::velocity() const {
    auto* n = Navigation::current();
    if (!n || crowd_index < 0 || !n->impl().ready()) return Vec3(0);
    return n->impl().backend.velocity(crowd_index);
}
