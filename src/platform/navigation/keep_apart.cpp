// Keeping tanks out of one another after each crowd step (see KeepApart).
#include <cmath>

#include "platform/navigation/navigation_internal.h"

namespace {

constexpr int kPushes = 3;          // tries at sliding out of what an agent went into
constexpr float kSkin = 0.02f;      // the gap a push leaves, so that a turn does not touch again
constexpr float kCellSlack = 0.5f;  // how far an outline may move after the grid is made
// One the crowd drove into a wall of others and that had to stay where it was waits this
// long at rest, seconds, instead of pressing on and being sent back every frame; never near
// a character, which it must make way for at once.
constexpr float kWedgedWait = 0.15f;
constexpr float kNoWaitNear = 10.0f;  // world units between outlines

}  // namespace

void KeepApart::gather(Navigation::Impl& nav) {
    items_.clear();
    float reach = 0;  // the widest outline's half diagonal
    for (NavAgent* a : nav.agents) {
        a->held_ = false;
        if (a->crowd_index < 0) continue;
        SceneObject& o = a->object();
        auto* box = o.get_component<BoxCollider>();
        if (!box) continue;  // nothing to keep apart
        physics::Footprint now = physics::footprint(*box, o.position(), o.rotation());
        physics::Footprint before = physics::footprint(*box, a->placed_, a->placed_rotation_);
        float r = glm::length(now.half);
        items_.push_back({a, now, before, r, {0, 0}, -1, false});
        reach = std::max(reach, r);
    }
    characters_.clear();
    if (auto* world = PhysicsWorld::current())
        for (CharacterController* cc : world->characters())
            if (auto f = physics::footprint(cc->object()))
                characters_.push_back({&cc->object(), *f, f->circle ? f->half.x : glm::length(f->half)});

    // Cells wider than two outlines: whatever can touch an agent stands in its own cell or
    // in one of the eight around it.
    cell_ = 2 * reach + kCellSlack;
    size_t buckets = 1;
    while (buckets < 2 * items_.size()) buckets <<= 1;
    head_.assign(buckets, -1);
    for (size_t i = 0; i < items_.size(); ++i) {
        Item& it = items_[i];
        it.cell = {int(std::floor(it.now.centre.x / cell_)), int(std::floor(it.now.centre.y / cell_))};
        size_t b = bucket(it.cell.first, it.cell.second);
        it.next = head_[b];
        head_[b] = int(i);
    }
}

size_t KeepApart::bucket(int x, int z) const {
    return size_t((uint32_t(x) * 73856093u) ^ (uint32_t(z) * 19349663u)) & (head_.size() - 1);
}

// Those that can touch agent i this frame: within reach of its outline, wherever it ends up
// (a push moves it by less than the cells' slack).
void KeepApart::find_near(size_t i) {
    near_.clear();
    const Item& me = items_[i];
    auto [cx, cz] = me.cell;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dz = -1; dz <= 1; ++dz) {
            std::pair<int, int> c(cx + dx, cz + dz);
            for (int j = head_[bucket(c.first, c.second)]; j >= 0; j = items_[size_t(j)].next) {
                const Item& other = items_[size_t(j)];
                if (size_t(j) == i || other.cell != c) continue;
                Vec2 gap = other.now.centre - me.now.centre;
                float r = me.reach + other.reach + kCellSlack;
                if (glm::dot(gap, gap) < r * r) near_.push_back(size_t(j));
            }
        }
}

Vec2 KeepApart::deepest(const physics::Footprint& f, size_t self) const {
    Vec2 best(0);
    float mine = items_[self].reach;
    auto consider = [&](const physics::Footprint& other, float reach) {
        Vec2 gap = other.centre - f.centre;
        if (glm::dot(gap, gap) >= (mine + reach) * (mine + reach)) return;  // most are that far
        Vec2 p = physics::push_out(f, other);
        if (glm::dot(p, p) > glm::dot(best, best)) best = p;
    };
    for (size_t j : near_) {
        // One not settled yet may still go back to where it stood: keep clear of that.
        const Item& other = items_[j];
        consider(other.settled ? other.now : other.before, other.reach);
    }
    const SceneObject* me = &items_[self].agent->object();
    for (auto& c : characters_)
        if (c.object != me) consider(c.print, c.reach);
    return best;
}

// Within kNoWaitNear of a character: the player's tank comes on fast and must find way made.
bool KeepApart::near_character(const Item& it) const {
    for (auto& c : characters_) {
        Vec2 gap = c.print.centre - it.now.centre;
        float r = it.reach + c.reach + kNoWaitNear;
        if (glm::dot(gap, gap) < r * r) return true;
    }
    return false;
}

// Agent i, sent back from where the crowd put it, waits behind the one it went deepest into.
void KeepApart::wait_behind(size_t i) {
    const Item& it = items_[i];
    float most = 0;
    const Item* blocker = nullptr;
    for (size_t j : near_) {
        const Item& other = items_[j];
        Vec2 p = physics::push_out(it.now, other.settled ? other.now : other.before);
        if (float d = glm::dot(p, p); d > most) most = d, blocker = &other;
    }
    if (!blocker) return;  // it met a character, not another agent
    NavAgent& a = *it.agent;
    a.wedged_ = kWedgedWait;
    a.blocker_ = blocker->agent;
    a.blocker_at_ = blocker->settled ? blocker->agent->object().position() : blocker->agent->placed_;
}

bool KeepApart::push_clear(physics::Footprint& f, size_t self, Vec2 out) const {
    for (int i = 0; i < kPushes && out != Vec2(0); ++i) {
        f.centre += out + glm::normalize(out) * kSkin;
        out = deepest(f, self);
    }
    return out == Vec2(0);
}

// Where agent i ends this frame: where the crowd put it if that is clear, else slid out of
// what it went into, else back where it was; out of whatever came into it when even that
// is taken. The crowd is told, along the navmesh, and loses the speed it pushed with.
void KeepApart::settle(Navigation::Impl& nav, size_t i) {
    Item& it = items_[i];
    it.settled = true;  // from here on the others keep clear of where it ends
    find_near(i);
    Vec2 into = deepest(it.now, i);
    if (into == Vec2(0)) return;
    NavAgent& a = *it.agent;
    SceneObject& o = a.object();
    physics::Footprint f = it.now;
    if (push_clear(f, i, into)) {
        a.held_ = false;  // slid along, keeping the speed it has along what it met
        move_to(nav, i, o.position() + Vec3(f.centre.x - it.now.centre.x, 0, f.centre.y - it.now.centre.y), false);
    } else {
        f = it.before;
        a.held_ = true;
        if (!near_character(it)) wait_behind(i);
        if (!push_clear(f, i, deepest(f, i))) forced_.push_back(i);  // as far out of what came into it as it gets
        // Its outline as it stood, turned back, where the crowd put it: move_to takes it from
        // there, so that those settling after it keep clear of where it really ends.
        Vec3 crowd_move = o.position() - a.placed_;
        it.now = it.before;
        it.now.centre += Vec2(crowd_move.x, crowd_move.z);
        o.set_rotation(a.placed_rotation_);
        move_to(nav, i, a.placed_ + Vec3(f.centre.x - it.before.centre.x, 0, f.centre.y - it.before.centre.y), true);
    }
}

// The crowd is told along the navmesh, so that no push puts a tank into a wall; one that
// had to stay loses the speed it pushed with.
void KeepApart::move_to(Navigation::Impl& nav, size_t i, Vec3 to, bool stop) {
    Item& it = items_[i];
    SceneObject& o = it.agent->object();
    int id = it.agent->crowd_index;
    Vec3 above = o.position() - nav.backend.position(id);  // the object stands this far over its agent
    Vec3 at = o.position();
    // One that slid along what it met keeps no speed into it, so it does not press again.
    Vec3 into(0);
    if (Vec3 push(to.x - at.x, 0, to.z - at.z); !stop && glm::dot(push, push) > 1e-10f) into = glm::normalize(push);
    o.set_position(nav.backend.push(id, to - above, stop, into) + above);
    it.now.centre += Vec2(o.position().x - at.x, o.position().z - at.z);
}

void KeepApart::run(Navigation::Impl& nav) {
    gather(nav);
    forced_.clear();
    for (size_t i = 0; i < items_.size(); ++i) settle(nav, i);
    // A tank pushed out of the player's may have gone into one that settled before it: those
    // around it make room now, as far as they can.
    std::vector<size_t> around;
    for (size_t f : forced_) {
        items_[f].agent->wedged_ = 0;
        find_near(f);
        around.assign(near_.begin(), near_.end());
        around.push_back(f);
        for (size_t i : around) {
            find_near(i);
            physics::Footprint p = items_[i].now;
            Vec2 out = deepest(p, i);
            if (out == Vec2(0)) continue;
            push_clear(p, i, out);
            Vec2 d = p.centre - items_[i].now.centre;
            move_to(nav, i, items_[i].agent->object().position() + Vec3(d.x, 0, d.y), false);
        }
    }
}
