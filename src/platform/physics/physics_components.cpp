// Scene-file settings of the physics components.
#include "platform/engine/registry.h"
#include "platform/physics/physics.h"

namespace {

// "nav_role" takes a name ("none", "walkable", "obstacle") or its number (0, 1, 2).
SettingApply parse_nav_role(const Json& j, const ParseContext& ctx) {
    static const std::pair<const char*, int> names[] = {{"none", 0}, {"walkable", 1}, {"obstacle", 2}};
    int role = -1;
    if (j.is_number_integer()) {
        // An unsigned value above 2 becomes 3 before the signed conversion, so a number too large
        // for int64_t, such as 2^64 - 1, cannot wrap round to a negative one. The range test below
        // then refuses 3 like any other bad number.
        int64_t n = j.is_number_unsigned() && j.get<uint64_t>() > 2 ? 3 : j.get<int64_t>();
        if (n < 0 || n > 2) ctx.fail("expected 0, 1 or 2, or \"none\", \"walkable\" or \"obstacle\"");
        role = int(n);
    } else if (j.is_string()) {
        for (auto& [n, v] : names)
            if (j.get<std::string>() == n) role = v;
        // A role still at -1 means that no name matched. The comparison is exact, so "Walkable"
        // with a capital is refused.
        if (role < 0) ctx.fail("unknown value \"" + j.get<std::string>() + "\"");
    } else {
        ctx.fail("expected \"none\", \"walkable\" or \"obstacle\"");
    }
    // The value is parsed and checked once; the closure keeps just the int and writes it into the
    // component it is applied to. The cast relies on this parser being registered for collider
    // types only, as collider_settings does.
    return [role](Component& c, const ResolveContext&) { static_cast<Collider&>(c).nav_role = role; };
}

// Registers what the three collider types share. nav_role goes in as a parse function of its own,
// not as a plain member, because it takes a name as well as a number.
template <class T>
void collider_settings(TypeBuilder<T>& type, const char* name) {
    type.setting("center", &Collider::center).setting("is_trigger", &Collider::is_trigger);
    registry::add(name, typeid(T)).settings.push_back({"nav_role", parse_nav_role});
}

}  // namespace

REGISTER_COMPONENT(BoxCollider, type) {
    collider_settings(type, "BoxCollider");
    type.setting("size", &BoxCollider::size);
}

REGISTER_COMPONENT(SphereCollider, type) {
    collider_settings(type, "SphereCollider");
    type.setting("radius", &SphereCollider::radius);
}

REGISTER_COMPONENT(CapsuleCollider, type) {
    collider_settings(type, "CapsuleCollider");
    type.setting("radius", &CapsuleCollider::radius).setting("height", &CapsuleCollider::height);
}

REGISTER_COMPONENT(PhysicsBody, type) {
    type.setting("mass", &PhysicsBody::mass)
        .setting("drag", &PhysicsBody::drag)
        .setting("use_gravity", &PhysicsBody::use_gravity)
        .setting("is_kinematic", &PhysicsBody::is_kinematic)
        .setting("continuous", &PhysicsBody::continuous);
}

REGISTER_COMPONENT(CharacterController, type) {
    type.setting("radius", &CharacterController::radius)
        .setting("height", &CharacterController::height)
        .setting("center", &CharacterController::center)
        .setting("slope_limit", &CharacterController::slope_limit)
        .setting("step_offset", &CharacterController::step_offset)
        .setting("skin_width", &CharacterController::skin_width);
}
