// Base of every behaviour attached to a scene object. The frame loop calls the hooks:
//   on_create   once, when the object is first active in the scene (at scene load, at
//               template copy, or at first activation), after all settings are applied
//   on_enable   after on_create, and whenever the component becomes enabled and active
//   on_start    once, before the component's first on_update
//   on_update   every frame while enabled and active
//   on_late_update  every frame, after all updates and routines
//   on_collision    first contact of one of the object's colliders with another object
//   on_disable  whenever it stops being enabled and active
//   on_destroy  when the object or the component is destroyed (end of frame)
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"

class SceneObject;
struct ComponentType;

class Component : public std::enable_shared_from_this<Component> {
public:
    virtual ~Component();

    SceneObject& object() const { return *object_; }
    bool enabled() const { return enabled_; }
    void set_enabled(bool on);
    // Enabled and its object active in the scene.
    bool active_and_enabled() const;

    virtual void on_create() {}
    virtual void on_enable() {}
    virtual void on_start() {}
    virtual void on_update() {}
    virtual void on_late_update() {}
    virtual void on_collision(SceneObject& /*other*/) {}
    virtual void on_disable() {}
    virtual void on_destroy() {}

    // Runs the routine up to its first wait; it then resumes in the frame loop and ends
    // when this component's object is destroyed.
    void start_routine(Routine routine);

    // Shorthands for this component's object.
    template <class T>
    T* get_component() const;
    Vec3 position() const;
    Quat rotation() const;

    // The registered type of this component (null for unregistered, code-only classes).
    const ComponentType* type() const { return type_; }
    std::string type_name() const;

    template <class T = Component>
    Ref<T> ref() {
        return Ref<T>(std::dynamic_pointer_cast<T>(shared_from_this()));
    }

    bool created() const { return created_; }
    bool started() const { return started_; }
    bool destroyed() const { return destroy_requested_; }

private:
    friend class SceneObject;
    friend class Engine;
    friend struct ComponentType;
    SceneObject* object_ = nullptr;
    const ComponentType* type_ = nullptr;
    bool enabled_ = true;
    bool created_ = false;
    bool started_ = false;
    bool enable_hook_fired_ = false;  // on_enable has run without a matching on_disable
    bool destroy_requested_ = false;
    bool start_queued_ = false;
    int update_order_ = 0;  // its type's, taken when it starts (the frame loop reads it often)
};
