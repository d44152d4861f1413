/*
 * Turns a component on or off and forwards its pose, routine and type queries. Before creation, or
 * while the object is inactive, switching only stores the flag and the engine fires the hooks
 * later.
 */
#include "platform/engine/component.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"

Component::~Component() = default;

void Component::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (!object_ || !created_ || destroy_requested_ || !object_->active_in_hierarchy()) return;
    if (on) {
        // The flag pairs the hooks: on_enable is not repeated until on_disable has run.
        if (!enable_hook_fired_) {
            enable_hook_fired_ = true;
            on_enable();
        }
        // The start pass drops disabled components, so one that has not started must be queued
        // again here.
        if (!started_ && Engine::exists()) Engine::instance().on_component_attached(*this);
    } else if (enable_hook_fired_) {
        enable_hook_fired_ = false;
        on_disable();
    }
}

bool Component::active_and_enabled() const {
    return enabled_ && !destroy_requested_ && object_ && object_->active_in_hierarchy();
}

void Component::start_routine(Routine routine) {
    if (!object_ || !Engine::exists()) return;
    Engine::instance().add_routine(*this, std::move(routine));
}

Vec3 Component::position() const { return object_->position(); }
Quat Component::rotation() const { return object_->rotation(); }

std::string Component::type_name() const { return type_ ? type_->name : std::string("?"); }
