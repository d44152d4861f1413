// A scene object: name, tag, layer, active flag, transform and components.
// Objects are owned by the engine's current scene; hold them as Ref<SceneObject>.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/ref.h"

class SceneObject : public std::enable_shared_from_this<SceneObject> {
public:
    explicit SceneObject(std::string name = "Object");
    ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    std::string name;
    std::string tag = "Untagged";

    // Layers are named; their numbers come from the project-wide layer table.
    int layer() const { return layer_; }
    const std::string& layer_name() const;
    void set_layer(std::string_view name);
    void set_layer(int layer) { layer_ = layer; }

    bool active_self() const { return active_; }
    bool active_in_hierarchy() const;
    // Activating runs on_create (first time) and on_enable hooks below; deactivating on_disable.
    void set_active(bool active);

    // ---- transform. World values are derived from the local ones and the parent chain.
    Vec3 local_position{0, 0, 0};
    Quat local_rotation = identity_rotation();
    Vec3 local_scale{1, 1, 1};

    Vec3 position() const;
    void set_position(Vec3 world);
    Quat rotation() const;
    void set_rotation(Quat world);
    void set_position_and_rotation(Vec3 world_pos, Quat world_rot);
    Vec3 scale() const;  // world scale (product of local scales; no shear)
    Vec3 forward() const { return rotation() * kWorldForward; }
    Vec3 up() const { return rotation() * kWorldUp; }
    Vec3 right() const { return rotation() * kWorldRight; }
    // Turns the object so that its forward axis points at `target`; no change when equal.
    void look_at(Vec3 target, Vec3 up = kWorldUp);
    void translate(Vec3 world_delta) { set_position(position() + world_delta); }
    void rotate_degrees(Vec3 axis_local, float degrees);
    Mat4 world_matrix() const;

    SceneObject* parent() const { return parent_; }
    // keep_world: the object stays where it is in the world.
    void set_parent(SceneObject* parent, bool keep_world = true);
    const std::vector<SceneObject*>& children() const { return children_; }
    // "A/B/C" below this object; "" is this object.
    SceneObject* find_child(std::string_view path) const;
    // "/Root/Child" from the scene root.
    std::string path() const;

    // ---- components
    template <class T, class... A>
    T& add_component(A&&... a) {
        auto c = std::make_shared<T>(std::forward<A>(a)...);
        T& ref = *c;
        attach(std::move(c));
        return ref;
    }
    void attach(std::shared_ptr<Component> c);
    template <class T>
    T* get_component() const {
        for (auto& c : components_)
            if (auto p = dynamic_cast<T*>(c.get()); p && !c->destroyed()) return p;
        return nullptr;
    }
    template <class T>
    std::vector<T*> get_components() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto p = dynamic_cast<T*>(c.get()); p && !c->destroyed()) out.push_back(p);
        return out;
    }
    // This object first, then its descendants depth first; inactive ones too.
    template <class T>
    T* get_component_in_children() const {
        if (auto p = get_component<T>()) return p;
        for (auto* ch : children_)
            if (auto p = ch->get_component_in_children<T>()) return p;
        return nullptr;
    }
    template <class T>
    void get_components_in_children(std::vector<T*>& out) const {
        for (auto* p : get_components<T>()) out.push_back(p);
        for (auto* ch : children_) ch->get_components_in_children<T>(out);
    }
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    Ref<SceneObject> ref() { return Ref<SceneObject>(weak_from_this()); }
    // Destruction was asked for; the object goes at the end of the frame.
    bool destroy_requested() const { return destroy_requested_; }
    bool created() const { return created_; }

private:
    friend class Engine;
    friend class Component;

    int layer_ = 0;
    bool active_ = true;
    bool created_ = false;  // on_create ran for the components present at activation
    bool destroy_requested_ = false;
    bool in_scene_ = false;
    SceneObject* parent_ = nullptr;
    std::vector<SceneObject*> children_;
    std::vector<std::shared_ptr<Component>> components_;
};

template <class T>
T* Component::get_component() const {
    return object_->get_component<T>();
}

// The project-wide table of layer names (index = layer number, at most 32).
namespace layers {
int index(std::string_view name);  // unknown names are added
const std::string& name(int index);
// Layers that sphere casts test when no mask is given (everything but "Ignore Raycast" and "UI").
uint32_t default_cast_mask();
uint32_t mask(std::initializer_list<std::string_view> names);
}  // namespace layers
