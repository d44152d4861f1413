/*
 * Implements the scene tree's node. World transforms are worked out on each call by walking up the
 * parent chain; nothing is cached, so a moved parent shows at once in its descendants. Changing
 * the active flag or the parent compares the effective activity before and after, and the engine
 * hears of it only when that flipped for an object in a scene. Components get their back pointer
 * on attaching and lose it when the object dies. The layer functions at the end share one name
 * table that grows on demand.
 */
#include "platform/engine/scene_object.h"

#include <algorithm>

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

SceneObject::SceneObject(std::string n) : name(std::move(n)) {}

SceneObject::~SceneObject() {
    // Components are shared, so one may outlive this object; its back pointer must not be left
    // pointing at freed memory.
    for (auto& c : components_) c->object_ = nullptr;
}

const std::string& SceneObject::layer_name() const { return layers::name(layer_); }
void SceneObject::set_layer(std::string_view n) { layer_ = layers::index(n); }

bool SceneObject::active_in_hierarchy() const {
    for (const SceneObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    return true;
}

void SceneObject::set_active(bool a) {
    if (a == active_) return;
    // Under an inactive parent both readings are false, so flipping the flag there is stored
    // without telling the engine.
    bool was = active_in_hierarchy();
    active_ = a;
    bool now = active_in_hierarchy();
    if (was != now && in_scene_ && Engine::exists()) Engine::instance().on_activation_changed(*this, now);
}

Vec3 SceneObject::position() const {
    if (!parent_) return local_position;
    // Scale, then rotate, then move: under an unrotated parent at (10,0,0) with scale 2, local
    // (1,0,0) lands at (12,0,0).
    return parent_->position() + parent_->rotation() * (parent_->scale() * local_position);
}

void SceneObject::set_position(Vec3 world) {
    if (!parent_) {
        local_position = world;
        return;
    }
    Vec3 s = parent_->scale();
    Vec3 local = glm::inverse(parent_->rotation()) * (world - parent_->position());
    // Undoes position() in reverse order. A parent axis scaled to 0 cannot be divided out, so that
    // local coordinate becomes 0 instead of infinity or NaN.
    local_position = Vec3(s.x != 0 ? local.x / s.x : 0, s.y != 0 ? local.y / s.y : 0, s.z != 0 ? local.z / s.z : 0);
}

Quat SceneObject::rotation() const {
    if (!parent_) return local_rotation;
    return parent_->rotation() * local_rotation;
}

void SceneObject::set_rotation(Quat world) {
    if (!parent_) {
        local_rotation = glm::normalize(world);
        return;
    }
    local_rotation = glm::normalize(glm::inverse(parent_->rotation()) * world);
}

void SceneObject::set_position_and_rotation(Vec3 p, Quat r) {
    set_position(p);
    set_rotation(r);
}

Vec3 SceneObject::scale() const {
    if (!parent_) return local_scale;
    return parent_->scale() * local_scale;
}

void SceneObject::look_at(Vec3 target, Vec3 up) {
    Vec3 d = target - position();
    if (glm::length(d) < 1e-9f) return;
    set_rotation(look_rotation(d, up));
}

void SceneObject::rotate_degrees(Vec3 axis_local, float degrees) {
    if (glm::length(axis_local) < 1e-9f) return;
    // Multiplying on the right turns about the object's own axes; normalizing keeps rounding
    // errors from building up over many small turns.
    local_rotation = glm::normalize(local_rotation * glm::angleAxis(glm::radians(degrees), glm::normalize(axis_local)));
}

Mat4 SceneObject::world_matrix() const {
    Mat4 local =
        glm::translate(Mat4(1), local_position) * glm::mat4_cast(local_rotation) * glm::scale(Mat4(1), local_scale);
    return parent_ ? parent_->world_matrix() * local : local;
}

void SceneObject::set_parent(SceneObject* p, bool keep_world) {
    if (p == parent_ || p == this) return;
    for (SceneObject* a = p; a; a = a->parent_)
        if (a == this) return;  // would make a cycle
    bool was = active_in_hierarchy();
    // The world pose must be read before the link changes, since it depends on the old parent.
    Vec3 wp = position();
    Quat wr = rotation();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = p;
    if (p) p->children_.push_back(this);
    // Only position and rotation are restored; local_scale stays, so the world scale follows the
    // new parent.
    if (keep_world) {
        set_position(wp);
        set_rotation(wr);
    }
    bool now = active_in_hierarchy();
    if (was != now && in_scene_ && Engine::exists()) Engine::instance().on_activation_changed(*this, now);
}

SceneObject* SceneObject::find_child(std::string_view path) const {
    const SceneObject* cur = this;
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        // Empty parts are skipped, so "/A//B" finds the same object as "A/B".
        if (part.empty()) continue;
        const SceneObject* next = nullptr;
        for (auto* c : cur->children_)
            if (c->name == part && !c->destroy_requested_) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        cur = next;
    }
    return const_cast<SceneObject*>(cur);
}

std::string SceneObject::path() const { return (parent_ ? parent_->path() : std::string()) + "/" + name; }

void SceneObject::attach(std::shared_ptr<Component> c) {
    c->object_ = this;
    if (!c->type_) c->type_ = registry::find(typeid(*c));
    components_.push_back(c);
    // Told last, when the component already has its object and its place in the list.
    if (in_scene_ && Engine::exists()) Engine::instance().on_component_attached(*c);
}

// ------------------------------------------------------------------ layers
namespace layers {
namespace {
std::vector<std::string>& table() {
    static std::vector<std::string> t{"Default", "TransparentFX", "Ignore Raycast", "Water", "UI"};
    return t;
}
}  // namespace
int index(std::string_view n) {
    auto& t = table();
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == n) return int(i);
    // Layer numbers serve as bits of a 32-bit mask, so a full table maps further names to 0,
    // "Default".
    if (t.size() >= 32) return 0;
    t.emplace_back(n);
    return int(t.size() - 1);
}
const std::string& name(int i) {
    auto& t = table();
    static const std::string none;
    // Numbers outside the table, which set_layer(int) accepts, give an empty name.
    return i >= 0 && size_t(i) < t.size() ? t[i] : none;
}
uint32_t default_cast_mask() { return ~((1u << index("Ignore Raycast")) | (1u << index("UI"))); }
uint32_t mask(std::initializer_list<std::string_view> names) {
    uint32_t m = 0;
    for (auto n : names) m |= 1u << index(n);
    return m;
}
}  // namespace layers
