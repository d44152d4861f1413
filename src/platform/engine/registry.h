// The component registry: each component class names its type, its settings (scene-file
// field name to member) and its bindable operations, next to the class:
//
//   REGISTER_COMPONENT(playershoot, type) {
//       type.setting("speed", &playershoot::speed)
//           .setting("Bullet", &playershoot::Bullet)
//           .operation("Fire", &playershoot::Fire);
//   }
//
// Classes inside a namespace use REGISTER_COMPONENT_AS(Tank::Joystick, "Tank.Joystick", TankJoystick, type).
// Scene files are read strictly through it: an unknown type, field or value type is an error.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/scene_object.h"

using Json = nlohmann::json;

// A scene or template file that cannot be used. what() names the file and the JSON path.
class SceneLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where a value is being read, for error messages: "assets/scenes/x.json: /objects/0/components/1/speed".
struct ParseContext {
    std::string file;
    std::string json_path;
    // Object paths that exist in the file being read ("/A/B" in scenes, "A/B" in templates;
    // "" is a template's root). Refs are checked against it.
    const std::vector<std::string>* known_paths = nullptr;
    bool in_template = false;
    [[noreturn]] void fail(const std::string& message) const;
    ParseContext at(std::string_view key) const;
    ParseContext at(size_t index) const;
    void check_path(const std::string& path) const;
};

// Resolves object paths while settings are applied to freshly built objects.
struct ResolveContext {
    SceneObject* template_root = nullptr;                      // root for relative paths
    std::function<SceneObject*(const std::string&)> absolute;  // "/A/B" in the scene
    // A template copied into a running scene: that scene's objects, for the template's "/A/B".
    std::function<SceneObject*(const std::string&)> scene;
    bool trial = false;  // a check of a file just read: there is no scene to look in
    SceneObject* object(const std::string& path, const std::string& where) const;
};

using SettingApply = std::function<void(Component&, const ResolveContext&)>;

// Arguments of bindable operations.
using OpArg = std::variant<std::monostate, int, float, std::string>;
enum class ArgKind { None, Int, Float, Text };

struct OperationInfo {
    std::string name;
    ArgKind arg = ArgKind::None;
    std::function<void(Component&, const OpArg&)> call;
};

// Parses one JSON value of a member's type into a deferred assignment.
template <class M, class Enable = void>
struct SettingCodec;  // specialised below and by other modules for their own types

struct SettingInfo {
    std::string name;
    std::function<SettingApply(const Json&, const ParseContext&)> parse;
    // For reference settings (and lists of them): the object referred to by element `index`
    // (0 for a single reference). Scripts use it to reach "Class.field[i]".
    std::function<SceneObject*(Component&, int index)> object_of;
};

// The range a number setting must lie in, both ends included, and its unit for messages.
// Intervals, counts and sizes declare one, so that a scene cannot ask for a spawn every
// frame or a grid of a billion cells.
struct Limits {
    double min;
    double max;
    const char* unit = "";  // "seconds", "cells", ...
};
// Fails at `ctx` when `value` is outside `limits`.
void check_limits(double value, const Limits& limits, const ParseContext& ctx);

template <class M>
struct RefSettingTraits {
    static constexpr bool is_ref = false;
};
template <class X>
struct RefSettingTraits<Ref<X>> {
    static constexpr bool is_ref = true;
    static SceneObject* object(const Ref<X>& r, int index) {
        if (index != 0) return nullptr;
        X* p = r.get();
        if constexpr (std::is_same_v<X, SceneObject>) return p;
        else return p ? &p->object() : nullptr;
    }
};
template <class X>
struct RefSettingTraits<std::vector<Ref<X>>> {
    static constexpr bool is_ref = true;
    static SceneObject* object(const std::vector<Ref<X>>& v, int index) {
        if (index < 0 || size_t(index) >= v.size()) return nullptr;
        return RefSettingTraits<Ref<X>>::object(v[size_t(index)], 0);
    }
};

struct ComponentType {
    std::string name;
    std::type_index cpp_type = typeid(void);
    std::function<std::shared_ptr<Component>()> make;
    std::vector<SettingInfo> settings;
    std::vector<OperationInfo> operations;
    int update_order = 0;  // see TypeBuilder::update_order
    const SettingInfo* find_setting(std::string_view n) const;
    const OperationInfo* find_operation(std::string_view n) const;
    // True when `c` is of this type (or derives from it).
    std::function<bool(const Component&)> is_instance;
};

namespace registry {
ComponentType& add(std::string name, std::type_index t);
const ComponentType* find(std::string_view name);
const ComponentType* find(std::type_index t);
std::vector<const ComponentType*> all();
}  // namespace registry

template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(ComponentType& t) : t_(t) {}

    template <class M, class C>
    requires std::is_base_of_v<C, T> TypeBuilder& setting(std::string name, M C::*member) {
        t_.settings.push_back({name, [member](const Json& j, const ParseContext& ctx) -> SettingApply {
                                   auto assign = SettingCodec<M>::parse(j, ctx);
                                   return [member, assign](Component& c, const ResolveContext& r) {
                                       assign(static_cast<T&>(c).*member, r);
                                   };
                               }});
        if constexpr (RefSettingTraits<M>::is_ref)
            t_.settings.back().object_of = [member](Component& c, int index) {
                return RefSettingTraits<M>::object(static_cast<T&>(c).*member, index);
            };
        return *this;
    }

    // A setting kept where a member pointer cannot reach (an element of an array member):
    // `at` gives the value to set on a component.
    template <class M, class F>
    requires std::is_invocable_r_v<M&, F, T&> TypeBuilder& setting_at(std::string name, F at) {
        t_.settings.push_back({name, [at](const Json& j, const ParseContext& ctx) -> SettingApply {
                                   auto assign = SettingCodec<M>::parse(j, ctx);
                                   return [at, assign](Component& c, const ResolveContext& r) {
                                       assign(at(static_cast<T&>(c)), r);
                                   };
                               }});
        if constexpr (RefSettingTraits<M>::is_ref)
            t_.settings.back().object_of = [at](Component& c, int index) {
                return RefSettingTraits<M>::object(at(static_cast<T&>(c)), index);
            };
        return *this;
    }

    // A number member with the range it must lie in: `.setting("fulltime", &X::fulltime,
    // {0.1, 3600, "seconds"})`.
    template <class M, class C>
    requires(std::is_base_of_v<C, T>&& std::is_arithmetic_v<M>) TypeBuilder& setting(std::string name, M C::*member,
                                                                                     Limits limits) {
        setting(name, member);
        auto parse = std::move(t_.settings.back().parse);
        t_.settings.back().parse = [parse, limits](const Json& j, const ParseContext& ctx) -> SettingApply {
            SettingApply apply = parse(j, ctx);  // the type is checked first
            check_limits(j.get<double>(), limits, ctx);
            return apply;
        };
        return *this;
    }

    // An integer member set from one of several names in the file.
    template <class M, class C>
    TypeBuilder& setting_enum(std::string name, M C::*member, std::vector<std::pair<std::string, M>> values) {
        t_.settings.push_back({name, [member, values](const Json& j, const ParseContext& ctx) -> SettingApply {
                                   if (!j.is_string()) ctx.fail("expected one of the names of this setting");
                                   for (auto& [n, v] : values)
                                       if (n == j.get<std::string>()) {
                                           M val = v;
                                           return [member, val](Component& c, const ResolveContext&) {
                                               static_cast<T&>(c).*member = val;
                                           };
                                       }
                                   ctx.fail("unknown value \"" + j.get<std::string>() + "\"");
                               }});
        return *this;
    }

    // Where the type's per-frame and late hooks run among all others: a negative order before
    // every component of order 0, a positive one after them, lower first (the engine's frame
    // loop says the whole order). For a component whose hook others read in the same frame,
    // such as the stick's aim a shooter fires along.
    TypeBuilder& update_order(int order) {
        t_.update_order = order;
        return *this;
    }

    template <class C>
    TypeBuilder& operation(std::string name, void (C::*fn)()) {
        t_.operations.push_back(
            {name, ArgKind::None, [fn](Component& c, const OpArg&) { (static_cast<T&>(c).*fn)(); }});
        return *this;
    }
    template <class C>
    TypeBuilder& operation(std::string name, void (C::*fn)(int)) {
        t_.operations.push_back({name, ArgKind::Int, [fn](Component& c, const OpArg& a) {
                                     (static_cast<T&>(c).*fn)(std::holds_alternative<int>(a) ? std::get<int>(a) : 0);
                                 }});
        return *this;
    }
    template <class C>
    TypeBuilder& operation(std::string name, void (C::*fn)(float)) {
        t_.operations.push_back({name, ArgKind::Float, [fn](Component& c, const OpArg& a) {
                                     float v = std::holds_alternative<float>(a) ? std::get<float>(a)
                                               : std::holds_alternative<int>(a) ? float(std::get<int>(a))
                                                                                : 0.f;
                                     (static_cast<T&>(c).*fn)(v);
                                 }});
        return *this;
    }
    template <class C>
    TypeBuilder& operation(std::string name, void (C::*fn)(std::string)) {
        t_.operations.push_back({name, ArgKind::Text, [fn](Component& c, const OpArg& a) {
                                     (static_cast<T&>(c).*fn)(std::holds_alternative<std::string>(a)
                                                                  ? std::get<std::string>(a)
                                                                  : std::string());
                                 }});
        return *this;
    }
    template <class C>
    TypeBuilder& operation(std::string name, void (C::*fn)(const std::string&)) {
        t_.operations.push_back({name, ArgKind::Text, [fn](Component& c, const OpArg& a) {
                                     (static_cast<T&>(c).*fn)(std::holds_alternative<std::string>(a)
                                                                  ? std::get<std::string>(a)
                                                                  : std::string());
                                 }});
        return *this;
    }

private:
    ComponentType& t_;
};

template <class T>
bool register_component_type(const char* name, void (*fill)(TypeBuilder<T>&)) {
    ComponentType& t = registry::add(name, typeid(T));
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        t.make = [] { return std::static_pointer_cast<Component>(std::make_shared<T>()); };
    t.is_instance = [](const Component& c) { return dynamic_cast<const T*>(&c) != nullptr; };
    TypeBuilder<T> b(t);
    fill(b);
    return true;
}

#define TB_REGISTER_IMPL(T, NAME, ID, var)                                                                       \
    static void tb_register_##ID(TypeBuilder<T>& var);                                                           \
    [[maybe_unused]] static const bool tb_registered_##ID = register_component_type<T>(NAME, &tb_register_##ID); \
    static void tb_register_##ID([[maybe_unused]] TypeBuilder<T>& var)
#define REGISTER_COMPONENT(T, var) TB_REGISTER_IMPL(T, #T, T, var)
#define REGISTER_COMPONENT_AS(T, NAME, ID, var) TB_REGISTER_IMPL(T, NAME, ID, var)

// ------------------------------------------------------------ bindings (buttons, fields)
// One call made by a widget: an operation of a component, with its argument. A binding
// without an argument on a text operation passes the widget's own text (input fields).
struct Binding {
    Ref<Component> target;
    const OperationInfo* op = nullptr;
    const ComponentType* target_type = nullptr;
    OpArg arg;
    bool has_arg = false;
    std::string call;  // "Class.Operation", for scripts and messages
    // A binding made in code, to an operation without argument of `target`'s own registered
    // type; one that names no such operation does nothing when pressed.
    static Binding to(Component& target, std::string_view operation);
    void invoke() const;
    void invoke_with_text(const std::string& text) const;
    // "Class.Operation" matches; with `arg` given, the bound argument must equal it too.
    bool matches(std::string_view class_op, const std::string* arg) const;
};
using Bindings = std::vector<Binding>;
void invoke_all(const Bindings& b);

// ------------------------------------------------------------ codecs of the core types
template <>
struct SettingCodec<bool> {
    static std::function<void(bool&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};
template <>
struct SettingCodec<int> {
    static std::function<void(int&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};
template <>
struct SettingCodec<float> {
    static std::function<void(float&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};
template <>
struct SettingCodec<std::string> {
    static std::function<void(std::string&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};
template <>
struct SettingCodec<Vec2> {
    static std::function<void(Vec2&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};
template <>
struct SettingCodec<Vec3> {
    static std::function<void(Vec3&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};
template <>
struct SettingCodec<Quat> {
    static std::function<void(Quat&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};
template <>
struct SettingCodec<Color> {
    static std::function<void(Color&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};
template <>
struct SettingCodec<Ref<SceneObject>> {
    static std::function<void(Ref<SceneObject>&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};
template <>
struct SettingCodec<Binding> {
    static std::function<void(Binding&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};

// A reference to a component: the path of its object; the object must carry a T. Where an
// object carries several, {"object": PATH, "type": "TypeName"} names the one meant.
template <class T>
struct SettingCodec<Ref<T>, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static std::function<void(Ref<T>&, const ResolveContext&)> parse(const Json& j, const ParseContext& ctx) {
        const ComponentType* type = nullptr;
        const Json* path = &j;
        if (j.is_object()) {
            for (auto& [k, v] : j.items())
                if (k != "object" && k != "type") ctx.at(k).fail("unknown field of a component reference");
            if (!j.contains("object") || !j.contains("type") || !j["type"].is_string())
                ctx.fail("a component reference is {\"object\": PATH, \"type\": \"TypeName\"}");
            type = registry::find(j["type"].get<std::string>());
            if (!type) ctx.at("type").fail("unknown component type \"" + j["type"].get<std::string>() + "\"");
            path = &j["object"];
        }
        auto obj = SettingCodec<Ref<SceneObject>>::parse(*path, type ? ctx.at("object") : ctx);
        std::string where = ctx.file + ": " + ctx.json_path;
        return [obj, where, type](Ref<T>& out, const ResolveContext& r) {
            Ref<SceneObject> o;
            obj(o, r);
            if (!o) {
                out = {};
                return;
            }
            T* c = nullptr;
            if (!type) c = o->template get_component<T>();
            else
                for (auto& comp : o->components())
                    if (type->is_instance(*comp) && (c = dynamic_cast<T*>(comp.get()))) break;
            if (!c) throw SceneLoadError(where + ": object \"" + o->path() + "\" has no component of the wanted type");
            out = c->template ref<T>();
        };
    }
};

template <class E>
struct SettingCodec<std::vector<E>> {
    static std::function<void(std::vector<E>&, const ResolveContext&)> parse(const Json& j, const ParseContext& ctx) {
        if (!j.is_array()) ctx.fail("expected an array");
        std::vector<std::function<void(E&, const ResolveContext&)>> items;
        for (size_t i = 0; i < j.size(); ++i) items.push_back(SettingCodec<E>::parse(j[i], ctx.at(i)));
        return [items](std::vector<E>& out, const ResolveContext& r) {
            out.assign(items.size(), E{});
            for (size_t i = 0; i < items.size(); ++i) items[i](out[i], r);
        };
    }
};
