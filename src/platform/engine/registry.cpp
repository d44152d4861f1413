/*
 * Keeps the table of component types and turns scene-file JSON into values for their settings and
 * operation bindings. Work runs in two phases: a codec's parse checks the JSON and returns a
 * closure, and that closure later writes the value into a component, with a ResolveContext to look
 * up objects. Type and format errors therefore surface before a member is touched, while object
 * lookups wait until the objects exist. Both phases report errors by throwing SceneLoadError with
 * the file and JSON path. Types must be registered before a file that names them in a binding is
 * parsed, as the binding codec looks them up at once.
 */
#include "platform/engine/registry.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <unordered_map>

#include "platform/engine/log.h"

// ------------------------------------------------------------------ the registry
namespace registry {
namespace {
// The two maps hold raw pointers into the deque, so an entry must stay in place once added;
// nothing here removes one.
struct Tables {
    std::deque<ComponentType> types;  // stable addresses
    std::unordered_map<std::string, ComponentType*> by_name;
    std::unordered_map<std::type_index, ComponentType*> by_type;
};
// Built on first use because REGISTER_COMPONENT calls add from static initialisers, whose order
// between source files is not fixed. A plain global could still be unconstructed when the first
// type registers.
Tables& tables() {
    static Tables t;
    return t;
}
}  // namespace

// A name already present gives back its existing entry, and t is then ignored. The reference stays
// valid as later types are added, so the caller can go on filling the entry in.
ComponentType& add(std::string name, std::type_index t) {
    auto& tb = tables();
    if (auto it = tb.by_name.find(name); it != tb.by_name.end()) return *it->second;
    auto& ct = tb.types.emplace_back();
    ct.name = std::move(name);
    ct.cpp_type = t;
    // The parameter was moved from above, so the key has to come from ct.name.
    tb.by_name[ct.name] = &ct;
    tb.by_type[t] = &ct;
    return ct;
}
const ComponentType* find(std::string_view name) {
    auto& tb = tables();
    auto it = tb.by_name.find(std::string(name));
    return it == tb.by_name.end() ? nullptr : it->second;
}
// Matches the exact C++ type: a class derived from a registered one is not found through its base.
const ComponentType* find(std::type_index t) {
    auto& tb = tables();
    auto it = tb.by_type.find(t);
    return it == tb.by_type.end() ? nullptr : it->second;
}
// Types come in the order they were registered.
std::vector<const ComponentType*> all() {
    std::vector<const ComponentType*> v;
    for (auto& t : tables().types) v.push_back(&t);
    return v;
}
}  // namespace registry

// Gives the first setting of that name, or null. The pointer leads into the vector, so adding
// another setting to the type may invalidate it.
const SettingInfo* ComponentType::find_setting(std::string_view n) const {
    for (auto& s : settings)
        if (s.name == n) return &s;
    return nullptr;
}
const OperationInfo* ComponentType::find_operation(std::string_view n) const {
    for (auto& o : operations)
        if (o.name == n) return &o;
    return nullptr;
}

void check_limits(double value, const Limits& limits, const ParseContext& ctx) {
    if (value >= limits.min && value <= limits.max) return;
    std::string unit = *limits.unit ? std::string(" ") + limits.unit : std::string();
    ctx.fail(fmt::format("{:g}{} is out of range: expected {:g} to {:g}{}", value, unit, limits.min, limits.max, unit));
}

// ------------------------------------------------------------------ contexts
void ParseContext::fail(const std::string& message) const {
    // An empty path means the document root and is shown as "/". This always throws, so callers
    // need no return after it.
    throw SceneLoadError(file + ": " + (json_path.empty() ? "/" : json_path) + ": " + message);
}
// Returns an extended copy, leaving the caller's context usable for sibling fields. The copy
// shares the known_paths pointer, so that list must outlive both.
ParseContext ParseContext::at(std::string_view key) const {
    ParseContext c = *this;
    c.json_path += "/" + std::string(key);
    return c;
}
ParseContext ParseContext::at(size_t index) const {
    ParseContext c = *this;
    c.json_path += "/" + std::to_string(index);
    return c;
}
void ParseContext::check_path(const std::string& path) const {
    // Without a list the path goes unchecked here, and a wrong one shows up only when the
    // reference is resolved.
    if (!known_paths) return;
    if (std::find(known_paths->begin(), known_paths->end(), path) == known_paths->end())
        fail("no object at path \"" + path + "\"");
}

// A leading slash selects the absolute lookup; other paths, the empty one included, start from
// template_root. Never returns null: a failed lookup, or having no lookup for that kind of path,
// throws. The scene lookup is not tried here.
SceneObject* ResolveContext::object(const std::string& path, const std::string& where) const {
    SceneObject* o = nullptr;
    if (!path.empty() && path[0] == '/') {
        o = absolute ? absolute(path) : nullptr;
    } else if (template_root) {
        o = template_root->find_child(path);
    }
    if (!o) throw SceneLoadError(where + ": no object at path \"" + path + "\"");
    return o;
}

// ------------------------------------------------------------------ codecs
namespace {
// The value as a 32-bit float. A number beyond its range would become an infinity and
// spread through every sum it takes part in.
float float_of(const Json& j, const ParseContext& ctx) {
    // Read as a double so the range can be tested before narrowing: 1e39 is finite as a double but
    // above the float maximum of about 3.4e38, so it is refused.
    double d = j.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
        ctx.fail("number " + j.dump() + " is out of the 32-bit float range");
    return float(d);
}

// The value as a 32-bit integer; unsigned values above the signed range are refused too.
int int32_of(const Json& j, const ParseContext& ctx) {
    // Unsigned values are compared as uint64_t first, since one above the int64_t range would turn
    // negative if read as signed and could slip past the test. 3000000000 exceeds 2147483647 and
    // is refused. The caller must already have checked that j is an integer.
    if (j.is_number_unsigned() ? j.get<uint64_t>() > uint64_t(INT32_MAX)
                               : (j.get<int64_t>() < INT32_MIN || j.get<int64_t>() > INT32_MAX))
        ctx.fail("number " + j.dump() + " is out of the 32-bit range");
    return int(j.get<int64_t>());
}

const char* kind_of(const Json& j) {
    if (j.is_null()) return "null";
    if (j.is_boolean()) return "a boolean";
    if (j.is_number()) return "a number";
    if (j.is_string()) return "a text";
    if (j.is_array()) return "an array";
    return "an object";
}
// Reads an array of min_n to max_n numbers, so callers may index the result up to min_n without
// checking its size.
std::vector<float> numbers(const Json& j, const ParseContext& ctx, size_t min_n, size_t max_n, const char* what) {
    if (!j.is_array() || j.size() < min_n || j.size() > max_n)
        ctx.fail(std::string("expected ") + what + ", got " + kind_of(j));
    std::vector<float> v;
    for (size_t i = 0; i < j.size(); ++i) {
        if (!j[i].is_number()) ctx.fail(std::string("expected ") + what + " of numbers");
        // The index is added to the context so that a range error names the element, such as
        // ".../1" for the second.
        v.push_back(float_of(j[i], ctx.at(i)));
    }
    return v;
}
}  // namespace

std::function<void(bool&, const ResolveContext&)> SettingCodec<bool>::parse(const Json& j, const ParseContext& ctx) {
    if (!j.is_boolean()) ctx.fail(std::string("expected a boolean, got ") + kind_of(j));
    bool v = j.get<bool>();
    // The value is captured by copy, because the closure may run after the JSON and the context
    // are gone.
    return [v](bool& out, const ResolveContext&) { out = v; };
}
std::function<void(int&, const ResolveContext&)> SettingCodec<int>::parse(const Json& j, const ParseContext& ctx) {
    // A number written with a fraction part, even 3.0, is stored as floating point by the JSON
    // library and refused here.
    if (!j.is_number_integer()) ctx.fail(std::string("expected a whole number, got ") + kind_of(j));
    int v = int32_of(j, ctx);
    return [v](int& out, const ResolveContext&) { out = v; };
}
std::function<void(float&, const ResolveContext&)> SettingCodec<float>::parse(const Json& j, const ParseContext& ctx) {
    // Whole numbers are accepted too: 2 becomes 2.0.
    if (!j.is_number()) ctx.fail(std::string("expected a number, got ") + kind_of(j));
    float v = float_of(j, ctx);
    return [v](float& out, const ResolveContext&) { out = v; };
}
std::function<void(std::string&, const ResolveContext&)> SettingCodec<std::string>::parse(const Json& j,
                                                                                          const ParseContext& ctx) {
    if (!j.is_string()) ctx.fail(std::string("expected a text, got ") + kind_of(j));
    std::string v = j.get<std::string>();
    return [v](std::string& out, const ResolveContext&) { out = v; };
}
std::function<void(Vec2&, const ResolveContext&)> SettingCodec<Vec2>::parse(const Json& j, const ParseContext& ctx) {
    auto n = numbers(j, ctx, 2, 2, "[x, y]");
    Vec2 v(n[0], n[1]);
    return [v](Vec2& out, const ResolveContext&) { out = v; };
}
std::function<void(Vec3&, const ResolveContext&)> SettingCodec<Vec3>::parse(const Json& j, const ParseContext& ctx) {
    auto n = numbers(j, ctx, 3, 3, "[x, y, z]");
    Vec3 v(n[0], n[1], n[2]);
    return [v](Vec3& out, const ResolveContext&) { out = v; };
}
std::function<void(Quat&, const ResolveContext&)> SettingCodec<Quat>::parse(const Json& j, const ParseContext& ctx) {
    auto n = numbers(j, ctx, 3, 3, "euler degrees [x, y, z]");
    // The angles are converted once at parse time, so applying the setting just copies a
    // quaternion.
    Quat v = euler_degrees(Vec3(n[0], n[1], n[2]));
    return [v](Quat& out, const ResolveContext&) { out = v; };
}

// Text gives channels from 0 to 1. Array numbers are taken as they stand, neither scaled nor
// clamped, so [255, 0, 0] keeps a red of 255. Alpha is 1 when left out.
Color parse_color(const Json& j, const ParseContext& ctx) {
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        auto hex = [&](size_t i) -> float {
            auto h = [&](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                ctx.fail("bad colour \"" + s + "\"");
            };
            // Two digits make one byte: "80" is 8 * 16 + 0 = 128, and 128 / 255 is about 0.502.
            return float(h(s[i]) * 16 + h(s[i + 1])) / 255.f;
        };
        // The length is checked before any character is read: 7 is the hash and three pairs, 9
        // adds the alpha pair. The hex calls below rely on it to stay within the text.
        if (s.size() != 7 && s.size() != 9) ctx.fail("expected a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
        if (s[0] != '#') ctx.fail("expected a colour \"#RRGGBB\"");
        return Color{hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.f};
    }
    auto n = numbers(j, ctx, 3, 4, "a colour [r, g, b] or [r, g, b, a]");
    return Color{n[0], n[1], n[2], n.size() == 4 ? n[3] : 1.f};
}

std::function<void(Color&, const ResolveContext&)> SettingCodec<Color>::parse(const Json& j, const ParseContext& ctx) {
    Color v = parse_color(j, ctx);
    return [v](Color& out, const ResolveContext&) { out = v; };
}

// Null clears the reference. In a scene, paths must start at the root and are checked now; in a
// template, relative paths are checked now, while paths from the root wait until the copy is made.
std::function<void(Ref<SceneObject>&, const ResolveContext&)> SettingCodec<Ref<SceneObject>>::parse(
    const Json& j, const ParseContext& ctx) {
    if (j.is_null()) return [](Ref<SceneObject>& out, const ResolveContext&) { out = {}; };
    if (!j.is_string()) ctx.fail(std::string("expected an object path, got ") + kind_of(j));
    std::string path = j.get<std::string>();
    // Saved as text because the context is not kept for the deferred lookup, which still has to
    // say where the path was written.
    std::string where = ctx.file + ": " + ctx.json_path;
    if (ctx.in_template && !path.empty() && path[0] == '/') {
        // A template names its own objects by relative path; a path from the root names an
        // object of the scene the copy is made in, found when the copy is made. Without one
        // the reference stays empty, as game logic expects of a missing reference.
        return [path, where](Ref<SceneObject>& out, const ResolveContext& r) {
            SceneObject* o = r.absolute ? r.absolute(path) : nullptr;
            // The absolute lookup has priority; the running scene is asked only when that one is
            // absent or finds nothing.
            if (!o && r.scene) o = r.scene(path);
            if (!o && !r.trial) log_error("{}: the scene has no object at path \"{}\"", where, path);
            out = o ? o->ref() : Ref<SceneObject>();
        };
    }
    if (!ctx.in_template && (path.empty() || path[0] != '/'))
        ctx.fail("a scene refers to objects by path from the root (\"/A/B\"), not \"" + path + "\"");
    ctx.check_path(path);
    // object throws rather than return null, so the result can be dereferenced directly.
    return [path, where](Ref<SceneObject>& out, const ResolveContext& r) { out = r.object(path, where)->ref(); };
}

// Everything but the target object and its component is settled at parse time: the type, the
// operation and the argument's kind. The closure then finds the object and picks the component on
// it.
std::function<void(Binding&, const ResolveContext&)> SettingCodec<Binding>::parse(const Json& j,
                                                                                  const ParseContext& ctx) {
    if (!j.is_object()) ctx.fail("expected a binding {\"target\": PATH, \"call\": \"Class.Operation\"}");
    for (auto& [k, v] : j.items())
        if (k != "target" && k != "call" && k != "arg") ctx.at(k).fail("unknown field of a binding");
    if (!j.contains("target")) ctx.fail("a binding needs a \"target\"");
    if (!j.contains("call") || !j["call"].is_string()) ctx.fail("a binding needs a \"call\": \"Class.Operation\"");
    std::string call = j["call"].get<std::string>();
    // Split at the last dot because a type name may contain dots itself: "Tank.Joystick.Fire"
    // gives the type "Tank.Joystick" and the operation "Fire".
    auto dot = call.rfind('.');
    if (dot == std::string::npos) ctx.at("call").fail("expected \"Class.Operation\", got \"" + call + "\"");
    const ComponentType* type = registry::find(call.substr(0, dot));
    if (!type) ctx.at("call").fail("unknown component type \"" + call.substr(0, dot) + "\"");
    const OperationInfo* op = type->find_operation(call.substr(dot + 1));
    if (!op) ctx.at("call").fail("\"" + type->name + "\" has no bindable operation \"" + call.substr(dot + 1) + "\"");
    OpArg arg;
    bool has_arg = j.contains("arg");
    if (has_arg) {
        const Json& a = j["arg"];
        auto actx = ctx.at("arg");
        switch (op->arg) {
        // fail does not return, so control cannot fall into the next case.
        case ArgKind::None: actx.fail("\"" + call + "\" takes no argument");
        case ArgKind::Int:
            if (!a.is_number_integer()) actx.fail("\"" + call + "\" takes a whole number");
            arg = int32_of(a, actx);
            break;
        case ArgKind::Float:
            if (!a.is_number()) actx.fail("\"" + call + "\" takes a number");
            // A whole number is accepted and stored as a float, so the variant holds the kind the
            // operation expects.
            arg = float_of(a, actx);
            break;
        case ArgKind::Text:
            if (!a.is_string()) actx.fail("\"" + call + "\" takes a text");
            arg = a.get<std::string>();
            break;
        }
    } else if (op->arg == ArgKind::Int || op->arg == ArgKind::Float) {
        // A text operation may omit its argument, because invoke_with_text then supplies the
        // widget's own text.
        ctx.fail("\"" + call + "\" needs an \"arg\"");
    }
    auto target = SettingCodec<Ref<SceneObject>>::parse(j["target"], ctx.at("target"));
    std::string where = ctx.file + ": " + ctx.json_path;
    return [=](Binding& out, const ResolveContext& r) {
        Ref<SceneObject> obj;
        target(obj, r);
        // A template's binding to an object of the scene it is copied into: absent when the
        // file is checked, and in a scene without it, a press that does nothing.
        if (!obj) {
            out = {};
            // The name is kept so that matches can still recognise the binding by its operation,
            // though it has no target to call.
            out.call = call;
            return;
        }
        Component* comp = nullptr;
        // The first component that is of the type, or derives from it, is taken.
        for (auto& c : obj->components())
            if (type->is_instance && type->is_instance(*c)) {
                comp = c.get();
                break;
            }
        if (!comp) throw SceneLoadError(where + ": object \"" + obj->path() + "\" has no " + type->name);
        out.target = comp->ref();
        out.op = op;
        out.target_type = type;
        out.arg = arg;
        out.has_arg = has_arg;
        out.call = call;
    };
}

// ------------------------------------------------------------------ bindings
Binding Binding::to(Component& target, std::string_view operation) {
    Binding b;
    b.target = target.ref();
    // An object without a type of its own is looked up by its dynamic C++ type. If that fails too,
    // op stays null, call begins with "?", and invoking the binding does nothing.
    b.target_type = target.type() ? target.type() : registry::find(std::type_index(typeid(target)));
    b.op = b.target_type ? b.target_type->find_operation(operation) : nullptr;
    b.call = (b.target_type ? b.target_type->name : std::string("?")) + "." + std::string(operation);
    return b;
}

void Binding::invoke() const {
    // The target is weakly held, so it is looked up at each call; a destroyed one makes the call a
    // silent no-op.
    Component* c = target.get();
    if (!c || !op) return;
    op->call(*c, arg);
}

void Binding::invoke_with_text(const std::string& text) const {
    Component* c = target.get();
    if (!c || !op) return;
    // An argument fixed in the file wins over the widget's text, and operations that do not take
    // text ignore it.
    if (!has_arg && op->arg == ArgKind::Text) op->call(*c, OpArg(text));
    else op->call(*c, arg);
}

// Compares the call name exactly and, when want_arg is given, the stored argument with that text.
// An int is compared as text, so 3 matches "3" but not "03"; a float is compared as a number, so
// 1.5 matches "1.50".
bool Binding::matches(std::string_view class_op, const std::string* want_arg) const {
    if (call != class_op) return false;
    if (!want_arg) return true;
    if (!has_arg) return false;
    return std::visit(
        [&](auto&& v) -> bool {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) return false;
            else if constexpr (std::is_same_v<V, std::string>) return v == *want_arg;
            else if constexpr (std::is_same_v<V, int>) return std::to_string(v) == *want_arg;
            else {
                // stof throws for text that is not a number or is out of range, which counts as no
                // match.
                try {
                    return std::stof(*want_arg) == v;
                } catch (...) { return false; }
            }
        },
        arg);
}

void invoke_all(const Bindings& b) {
    // Copy: a call may load a scene or change the widget that holds the list.
    Bindings copy = b;
    // The copies hold weak targets as well, so if one call destroys a later target, that later
    // call is skipped.
    for (auto& x : copy) x.invoke();
}
