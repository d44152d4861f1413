/*
 * Turns JSON text into checked specs, and specs into trees of scene objects. Compiling takes two
 * passes: compile_structure fills the ObjectSpec tree and lists every component array it meets,
 * then compile_components turns those arrays into component specs once the list of object paths is
 * complete. build_objects likewise creates and parents all objects before it applies a setting, so
 * a reference may point at an object that comes later. Templates go through the same steps, are
 * built once on trial, and are kept by name in a cache shared by the whole process. Faults found
 * on the way are raised as SceneLoadError with a file and JSON path where one is known.
 */
#include "platform/engine/scene_data.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/template.h"

namespace {

// Follows the reader through the document, so that a fault it stops at can be named by its
// JSON path, like every other fault of a scene file.
class PathTracker : public nlohmann::json_sax<Json> {
public:
    // Joins one step per open container: the element index for an array, the current key for an
    // object. While x is read in [1, {"a": x}], the array frame holds 1 and the object frame holds
    // "a", which gives "/1/a".
    std::string path() const {
        std::string p;
        for (auto& f : frames_) p += "/" + (f.is_array ? std::to_string(f.next) : f.key);
        return p.empty() ? "/" : p;
    }
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override {
        frames_.push_back({false, 0, {}});
        return true;
    }
    bool key(string_t& k) override {
        frames_.back().key = k;
        return true;
    }
    // The frame is popped first, so that value() counts the finished object as one element of the
    // array around it. In the other order the closed container would be counted inside itself.
    bool end_object() override {
        frames_.pop_back();
        return value();
    }
    bool start_array(std::size_t) override {
        frames_.push_back({true, 0, {}});
        return true;
    }
    bool end_array() override {
        frames_.pop_back();
        return value();
    }
    // Returning false ends the read and leaves frames_ as they stood at the fault, which is what
    // path() then reports.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // One open container. `next` is used for arrays and `key` for objects; the other one stays at
    // its initial value.
    struct Frame {
        bool is_array;
        size_t next;
        std::string key;
    };
    // Called after each complete value, so `next` is the index of the element being read or about
    // to be read. Inside an object nothing moves, because key() already names the place.
    bool value() {
        if (!frames_.empty() && frames_.back().is_array) ++frames_.back().next;
        return true;
    }
    std::vector<Frame> frames_;
};

}  // namespace

// Good text is read once. Only after a failure is it read again through PathTracker, since the
// exception does not say which JSON path it stopped at.
Json parse_json_text(const std::string& text, const std::string& file) {
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        // Not only syntax: a number too big for a double is refused by the reader as well.
        PathTracker where;
        // The result is ignored: the text is already known to be refused, and only the position
        // left in the tracker matters.
        Json::sax_parse(text, &where);
        std::string why = e.what();
        // Drops the library's "[json.exception...] " prefix, up to and including the bracket and
        // the space after it. A message without that prefix is kept whole.
        if (auto b = why.find("] "); why.rfind("[json.exception.", 0) == 0 && b != std::string::npos)
            why.erase(0, b + 2);
        throw SceneLoadError(file + ": " + where.path() + ": malformed JSON: " + why);
    }
}

// An empty file is no read error here: it reaches the parser as empty text and is refused there as
// malformed.
Json read_json_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SceneLoadError(path + ": cannot open the file");
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw SceneLoadError(path + ": cannot read the file");
    return parse_json_text(ss.str(), path);
}

namespace {

// A field outside this set is an error, so a misspelled field stops the load instead of being
// silently ignored.
const std::set<std::string> kObjectKeys{"name",  "tag",        "layer",    "active",   "position",      "rotation",
                                        "scale", "components", "children", "template", "components_at", "detached"};

// First pass: structure, names and transforms; components are kept as JSON for the second.
struct Pending {
    // The spec that receives the components; compile_components writes through this pointer.
    ObjectSpec* desc;
    const Json* components;  // may be null
    ParseContext ctx;        // at the "components" array
    // Copied into ComponentSpec::outer, where it decides which root the relative paths of these
    // components start from.
    bool outer;
};

// The codec returns a setter meant for build time. A transform needs no references, so the setter
// is run at once on a local value with an empty context.
Vec3 vec3_of(const Json& j, const ParseContext& ctx) {
    Vec3 v;
    SettingCodec<Vec3>::parse(j, ctx)(v, ResolveContext{});
    return v;
}

// The systems read their scene settings as 32-bit floats; a number beyond that range would
// reach them as an infinity. Each system checks its own names and ranges.
void check_setting_numbers(const Json& j, const ParseContext& ctx) {
    // Only floating-point numbers are tested, as even the largest 64-bit integer lies within the
    // range of a float. The setter that parse returns is dropped.
    if (j.is_number_float()) {
        SettingCodec<float>::parse(j, ctx);
    } else if (j.is_object()) {
        for (auto& [k, v] : j.items()) check_setting_numbers(v, ctx.at(k));
    } else if (j.is_array()) {
        for (size_t i = 0; i < j.size(); ++i) check_setting_numbers(j[i], ctx.at(i));
    }
}

// Deeper trees than this are no scene anyone made; reading them would only spend the stack.
constexpr int kMaxDepth = 64;

// Fills `out` from one JSON object and calls itself for the children. Component arrays are only
// queued in `pending`, and the object's path is added to `known`, because settings may name
// objects that have not been read yet.
void compile_structure(const Json& j, const ParseContext& ctx, ObjectSpec& out, std::vector<Pending>& pending,
                       const std::string& path, std::vector<std::string>& known, int depth) {
    // A root has depth 0, so an object at depth 64 is still accepted and one at 65 is refused.
    if (depth > kMaxDepth) ctx.fail("objects are nested more than " + std::to_string(kMaxDepth) + " deep");
    if (!j.is_object()) ctx.fail("expected an object");
    for (auto& [k, v] : j.items())
        if (!kObjectKeys.count(k)) ctx.at(k).fail("unknown field of an object");
    bool from_template = j.contains("template");
    if (from_template) {
        if (!j["template"].is_string()) ctx.at("template").fail("expected a template name");
        Template t;
        try {
            // A fault inside the template is raised again from this field, so the message names
            // both the place that asked for the template and the fault itself.
            t = Template::find(j["template"].get<std::string>());
        } catch (const SceneLoadError& e) { ctx.at("template").fail(e.what()); }
        // The whole spec is copied before the other fields are read, so each field below overrides
        // the template only when the file gives it. The copy also brings template_root along,
        // which makes it a root for its own relative paths.
        out = *t.root_spec();
    }
    if (j.contains("name")) {
        if (!j["name"].is_string()) ctx.at("name").fail("expected a text");
        out.name = j["name"].get<std::string>();
    } else if (!from_template) {
        ctx.fail("an object needs a \"name\"");
    }
    // Tested after both sources of a name, so an inherited one is checked as well. A '/' inside a
    // name could not be told from the separator in paths.
    if (out.name.empty() || out.name.find('/') != std::string::npos)
        ctx.at("name").fail("a name must be non-empty and without '/'");
    if (j.contains("tag")) {
        if (!j["tag"].is_string()) ctx.at("tag").fail("expected a text");
        out.tag = j["tag"].get<std::string>();
    }
    if (j.contains("layer")) {
        if (!j["layer"].is_string()) ctx.at("layer").fail("expected a layer name");
        out.layer = j["layer"].get<std::string>();
    }
    if (j.contains("active")) {
        if (!j["active"].is_boolean()) ctx.at("active").fail("expected a boolean");
        out.active = j["active"].get<bool>();
    }
    if (j.contains("position")) out.position = vec3_of(j["position"], ctx.at("position"));
    if (j.contains("rotation")) out.rotation = euler_degrees(vec3_of(j["rotation"], ctx.at("rotation")));
    if (j.contains("scale")) out.scale = vec3_of(j["scale"], ctx.at("scale"));
    // A part of a template that lives beside the copy rather than under it: it neither moves
    // nor turns with the copy (a camera that follows a tank by its own rule).
    if (j.contains("detached")) {
        if (!j["detached"].is_boolean()) ctx.at("detached").fail("expected a boolean");
        out.detached = j["detached"].get<bool>();
    }

    std::string my_path = path;
    known.push_back(my_path);
    if (from_template) {
        // The copied template's own objects are addressable from the file around it.
        std::function<void(const ObjectSpec&, const std::string&)> add = [&](const ObjectSpec& s,
                                                                             const std::string& p) {
            for (auto& c : s.children) {
                std::string cp = p.empty() ? c.name : p + "/" + c.name;
                known.push_back(cp);
                add(c, cp);
            }
        };
        // Runs before this file's own "children" are appended; those are listed by their own
        // calls. For a copy at "/Tank" holding Turret, which holds Muzzle, it adds "/Tank/Turret"
        // and "/Tank/Turret/Muzzle".
        add(out, my_path);
    }
    if (j.contains("components")) {
        if (!j["components"].is_array()) ctx.at("components").fail("expected an array");
        // On a template copy these are marked outer: they were written by the surrounding file, so
        // their relative paths belong to that file's root.
        pending.push_back({&out, &j["components"], ctx.at("components"), from_template});
    }
    // Components added to objects inside a copied template: {"Turret": [...], "Turret/Muzzle": [...]}.
    if (j.contains("components_at")) {
        auto actx = ctx.at("components_at");
        if (!from_template) actx.fail("only an object that copies a template can add components to its children");
        if (!j["components_at"].is_object()) actx.fail("expected an object of child paths");
        for (auto& [child_path, comps] : j["components_at"].items()) {
            ObjectSpec* target = &out;
            std::string_view rest(child_path);
            // Walks one name per turn. "Turret/Muzzle" gives the part "Turret" and leaves
            // "Muzzle", then gives "Muzzle" and leaves nothing. An empty path never enters the
            // loop and means the copy itself.
            while (!rest.empty()) {
                size_t slash = rest.find('/');
                std::string_view part = rest.substr(0, slash);
                rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
                ObjectSpec* next = nullptr;
                // The first child with the name wins. Only children in the spec are seen, so
                // objects that a code-made template creates in its builder cannot be addressed
                // here.
                for (auto& c : target->children)
                    if (c.name == part) {
                        next = &c;
                        break;
                    }
                if (!next) actx.at(child_path).fail("the template has no object \"" + child_path + "\"");
                target = next;
            }
            if (!comps.is_array()) actx.at(child_path).fail("expected an array of components");
            pending.push_back({target, &comps, actx.at(child_path), true});
        }
    }
    if (j.contains("children")) {
        const Json& ch = j["children"];
        if (!ch.is_array()) ctx.at("children").fail("expected an array");
        // Children from the template keep the first places and the file's follow. With 2 from the
        // template and 3 in the file the vector grows to 5, and the file's child 0 goes to index
        // 2.
        size_t base = out.children.size();
        out.children.resize(base + ch.size());
        for (size_t i = 0; i < ch.size(); ++i) {
            const Json& cj = ch[i];
            std::string cname =
                cj.is_object() && cj.contains("name") && cj["name"].is_string() ? cj["name"].get<std::string>() : "";
            std::string cp = my_path.empty() ? cname : (my_path == "/" ? "/" + cname : my_path + "/" + cname);
            compile_structure(cj, ctx.at("children").at(i), out.children[base + i], pending, cp, known, depth + 1);
        }
    }
}

// Second pass: looks up each component type and parses its settings into functions that every
// later build can run without the JSON. Specs are appended, so components inherited from a
// template stay ahead of those added by the file.
void compile_components(std::vector<Pending>& pending, const std::vector<std::string>& known) {
    for (auto& p : pending) {
        ParseContext base = p.ctx;
        // Set only now, when the first pass has listed every object. Until then the context
        // carries a null list.
        base.known_paths = &known;
        for (size_t i = 0; i < p.components->size(); ++i) {
            const Json& cj = (*p.components)[i];
            ParseContext ctx = base.at(i);
            if (!cj.is_object()) ctx.fail("expected a component object");
            if (!cj.contains("type") || !cj["type"].is_string()) ctx.fail("a component needs a \"type\"");
            std::string tname = cj["type"].get<std::string>();
            const ComponentType* type = registry::find(tname);
            if (!type) ctx.at("type").fail("unknown component type \"" + tname + "\"");
            if (!type->make) ctx.at("type").fail("component type \"" + tname + "\" cannot be made from a file");
            ComponentSpec cs;
            cs.type = type;
            cs.outer = p.outer;
            for (auto& [k, v] : cj.items()) {
                if (k == "type") continue;
                // Handled apart from the type's settings: the flag goes into the spec, and
                // build_one applies it before the component is attached.
                if (k == "enabled") {
                    if (!v.is_boolean()) ctx.at(k).fail("expected a boolean");
                    cs.enabled = v.get<bool>();
                    continue;
                }
                const SettingInfo* s = type->find_setting(k);
                if (!s) ctx.at(k).fail("\"" + tname + "\" has no setting \"" + k + "\"");
                cs.settings.push_back(s->parse(v, ctx.at(k)));
            }
            p.desc->components.push_back(std::move(cs));
        }
    }
}

}  // namespace

SceneSpec compile_scene(const Json& j, const std::string& file) {
    ParseContext ctx{file, "", nullptr, false};
    if (!j.is_object()) ctx.fail("a scene file holds an object");
    for (auto& [k, v] : j.items())
        if (k != "name" && k != "settings" && k != "objects") ctx.at(k).fail("unknown field of a scene");
    SceneSpec s;
    s.file = file;
    s.name = j.value("name", std::string());
    if (j.contains("settings")) {
        if (!j["settings"].is_object()) ctx.at("settings").fail("expected an object");
        check_setting_numbers(j["settings"], ctx.at("settings"));
        s.settings = j["settings"];
    }
    if (!j.contains("objects") || !j["objects"].is_array())
        ctx.at("objects").fail("a scene needs an \"objects\" array");
    const Json& objs = j["objects"];
    // All roots are made before the loop because `pending` keeps their addresses. Growing the
    // vector between calls could move them and leave those addresses dangling.
    s.roots.resize(objs.size());
    std::vector<Pending> pending;
    std::vector<std::string> known;
    for (size_t i = 0; i < objs.size(); ++i) {
        const Json& oj = objs[i];
        std::string n =
            oj.is_object() && oj.contains("name") && oj["name"].is_string() ? oj["name"].get<std::string>() : "";
        // Scene paths start with "/" and the root's name, while compile_template starts from an
        // empty path, so paths within a template have no leading slash.
        compile_structure(oj, ctx.at("objects").at(i), s.roots[i], pending, "/" + n, known, 0);
    }
    compile_components(pending, known);
    return s;
}

ObjectSpec compile_template(const Json& j, const std::string& file, const std::string& name) {
    ParseContext ctx{file, "", nullptr, true};
    ObjectSpec desc;
    std::vector<Pending> pending;
    std::vector<std::string> known;
    compile_structure(j, ctx, desc, pending, "", known, 0);
    compile_components(pending, known);
    // Set after compiling, because a template whose root copies another template has taken over
    // that one's template_name, which must be replaced.
    desc.template_root = true;
    desc.template_name = name;
    return desc;
}

// ------------------------------------------------------------------ building
namespace {
struct Built {
    SceneObject* obj;
    const ObjectSpec* desc;
    SceneObject* root;        // template root for relative paths
    SceneObject* outer_root;  // the one around it
};

// Creates one object and then its descendants, parents first. Parent and child links are raw
// pointers, so `all` is what keeps the objects below the roots alive; the caller must hold on to
// it. No setting is applied yet.
std::shared_ptr<SceneObject> build_one(const ObjectSpec& desc, SceneObject* parent, SceneObject* root,
                                       SceneObject* outer_root, std::vector<std::shared_ptr<SceneObject>>& all,
                                       std::vector<Built>& built, std::vector<SceneObject*>* detached) {
    auto o = std::make_shared<SceneObject>(desc.name);
    all.push_back(o);
    o->tag = desc.tag;
    o->set_layer(desc.layer);
    if (!desc.active) o->set_active(false);
    o->local_position = desc.position;
    o->local_rotation = desc.rotation;
    o->local_scale = desc.scale;
    // With keep_world false the local transform set above stays exactly as the spec gives it,
    // relative to the parent.
    if (parent) o->set_parent(parent, false);
    SceneObject* my_root = root;
    SceneObject* my_outer = outer_root;
    // A template root starts a new scope and the former one becomes the outer. For a gun template
    // inside a tank template, objects of the gun get root = gun and outer = tank; the tank placed
    // directly in a scene has no outer root.
    if (desc.template_root) {
        my_outer = root;
        my_root = o.get();
    }
    // Must run before the spec's components are attached: build_objects expects those at the end
    // of the object's component list.
    if (desc.builder) desc.builder(*o);
    for (auto& cs : desc.components) {
        auto c = cs.type->make();
        if (!cs.enabled) c->set_enabled(false);
        o->attach(c);
    }
    // Keeps a pointer to the spec, not a copy, so the specs must outlive the build.
    built.push_back({o.get(), &desc, my_root, my_outer});
    // A root has no parent to be detached from, so it is not listed. The object stays parented
    // here; moving it is left to the caller.
    if (desc.detached && parent && detached) detached->push_back(o.get());
    for (auto& ch : desc.children) build_one(ch, o.get(), my_root, my_outer, all, built, detached);
    return o;
}
}  // namespace

std::vector<std::shared_ptr<SceneObject>> build_objects(const std::vector<const ObjectSpec*>& roots,
                                                        std::vector<std::shared_ptr<SceneObject>>& all,
                                                        const BuildOptions& options) {
    std::vector<std::shared_ptr<SceneObject>> out;
    std::vector<Built> built;
    for (auto* r : roots) out.push_back(build_one(*r, nullptr, nullptr, nullptr, all, built, options.detached));
    // Looks only among the roots of this build. "/A/B/C" finds the first root named "A" and asks
    // it for "B/C"; "/A" returns the root itself, and a path without a leading slash gives null.
    auto absolute = [&out](const std::string& path) -> SceneObject* {
        std::string_view p(path);
        if (p.empty() || p[0] != '/') return nullptr;
        p.remove_prefix(1);
        size_t slash = p.find('/');
        std::string_view first = p.substr(0, slash);
        for (auto& r : out)
            if (r->name == first) {
                if (slash == std::string_view::npos) return r.get();
                return r->find_child(p.substr(slash + 1));
            }
        return nullptr;
    };
    for (auto& b : built) {
        // Components are attached in desc order after any made by a builder.
        size_t first = b.obj->components().size() - b.desc->components.size();
        // If a builder attached 2 components and the spec lists 3, the object has 5 and `first` is
        // 2, so spec component 0 is matched with component 2.
        for (size_t i = 0; i < b.desc->components.size(); ++i) {
            const ComponentSpec& cs = b.desc->components[i];
            ResolveContext r;
            // Outer components resolve against the root around the copy. When there is none, as
            // for a copy placed directly in a scene, they fall back to the copy's own root.
            r.template_root = cs.outer && b.outer_root ? b.outer_root : b.root;
            r.absolute = absolute;
            r.scene = options.scene;
            r.trial = options.trial;
            Component& c = *b.obj->components()[first + i];
            for (auto& apply : cs.settings) apply(c, r);
        }
    }
    return out;
}

// ------------------------------------------------------------------ templates
namespace {
// `loaded` maps names to finished specs. `loading` holds the names whose files are being compiled
// right now and serves to detect a template that contains itself.
struct TemplateCache {
    std::map<std::string, std::shared_ptr<const ObjectSpec>> loaded;
    std::set<std::string> loading;
};
TemplateCache& cache() {
    static TemplateCache c;
    return c;
}

// Builds a copy once, detached, so that a broken reference shows when the file is read.
void trial_build(const ObjectSpec& desc) {
    // Nothing built here is kept: the objects go when `all` leaves scope, and the only outcome
    // that matters is whether an exception is thrown.
    std::vector<std::shared_ptr<SceneObject>> all;
    BuildOptions trial;
    trial.trial = true;
    build_objects({&desc}, all, trial);
}
}  // namespace

std::shared_ptr<const SceneObject> Template::unplaced_copy() const {
    if (!spec_) return nullptr;
    auto all = std::make_shared<std::vector<std::shared_ptr<SceneObject>>>();
    BuildOptions trial;
    trial.trial = true;  // it stands in no scene: paths into one stay empty, unreported
    auto roots = build_objects({spec_.get()}, *all, trial);
    // The returned pointer points at the root but shares ownership of the whole vector, so every
    // object of the tree lives as long as the caller holds it.
    return std::shared_ptr<const SceneObject>(all, roots.front().get());
}

const std::string& Template::name() const {
    static const std::string none;
    return spec_ ? spec_->template_name : none;
}

// The cache is asked first, so templates registered by from_json or from_builder are found without
// a file and take precedence over one of the same name.
Template Template::find(const std::string& name) {
    auto& c = cache();
    if (auto it = c.loaded.find(name); it != c.loaded.end()) return Template(it->second);
    if (name.empty() || name.find("..") != std::string::npos || name.find('/') != std::string::npos)
        throw SceneLoadError("no template \"" + name + "\"");
    // If A copies B and B copies A, the second request for A arrives while A is still in `loading`
    // and fails here instead of recursing without end.
    if (c.loading.count(name)) throw SceneLoadError("template \"" + name + "\" contains itself");
    std::string file = (Engine::exists() ? Engine::instance().assets_dir() : std::string(TB_ASSETS_DIR)) +
                       "/templates/" + name + ".json";
    std::ifstream probe(file);
    if (!probe) throw SceneLoadError("no template \"" + name + "\" (" + file + ")");
    c.loading.insert(name);
    try {
        auto desc = std::make_shared<ObjectSpec>(compile_template(read_json_file(file), file, name));
        // Comes before the cache entry is made, so a template with a broken reference is not
        // stored and a later find reads the file again.
        trial_build(*desc);
        c.loading.erase(name);
        c.loaded[name] = desc;
        return Template(desc);
    } catch (...) {
        // Without this a failed name would stay in `loading`, and the next request would wrongly
        // report that it contains itself.
        c.loading.erase(name);
        throw;
    }
}

// Compiled and tried like a file, with "<template name>" standing in for the file name in
// messages. An earlier cache entry of the same name is replaced, but only after the trial build
// has succeeded.
Template Template::from_json(const std::string& name, const Json& object) {
    auto desc = std::make_shared<ObjectSpec>(compile_template(object, "<template " + name + ">", name));
    trial_build(*desc);
    cache().loaded[name] = desc;
    return Template(desc);
}

// There is no trial build here: `build` first runs when a copy is built, and again for every
// further copy. The spec has no children or components of its own.
Template Template::from_builder(const std::string& name, std::function<void(SceneObject&)> build) {
    auto desc = std::make_shared<ObjectSpec>();
    desc->name = name;
    desc->template_root = true;
    desc->template_name = name;
    desc->builder = std::move(build);
    cache().loaded[name] = desc;
    return Template(desc);
}

// Later requests read the files again, and templates made by from_json or from_builder must be
// registered anew. `loading` is left alone, so a load in progress keeps its check.
void Template::clear_cache() { cache().loaded.clear(); }

std::function<void(Template&, const ResolveContext&)> SettingCodec<Template>::parse(const Json& j,
                                                                                    const ParseContext& ctx) {
    if (j.is_null()) return [](Template& out, const ResolveContext&) { out = Template(); };
    if (!j.is_string()) ctx.fail("expected a template name");
    Template t;
    try {
        // The template is loaded while the setting is parsed, not when it is applied. A template
        // whose own component names it in a setting therefore fails as containing itself, just as
        // a nested copy would.
        t = Template::find(j.get<std::string>());
    } catch (const SceneLoadError& e) { ctx.fail(e.what()); }
    return [t](Template& out, const ResolveContext&) { out = t; };
}
