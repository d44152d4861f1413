// Object templates: scene-object trees stored as data (assets/templates/NAME.json) and
// copied into the scene with instantiate(). Settings inside a template refer to objects of
// the same template by relative path ("Turret/Muzzle"; "" is the root).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/registry.h"

struct ObjectSpec;

class Template {
public:
    Template() = default;
    explicit operator bool() const { return bool(spec_); }
    const std::string& name() const;
    const ObjectSpec* root_spec() const { return spec_.get(); }
    bool operator==(const Template& o) const { return spec_ == o.spec_; }

    // A copy outside any scene, its settings applied and no hook run (nothing is drawn,
    // simulated or started), alive as long as the pointer: for reading what the template's
    // components are set to without placing it. Empty for an empty template.
    std::shared_ptr<const SceneObject> unplaced_copy() const;

    // The template stored as assets/templates/NAME.json (or registered in code), loaded and
    // checked on first use. Throws SceneLoadError when it is missing or broken.
    static Template find(const std::string& name);
    // A template made from JSON in code (tests, tools); also findable by name afterwards.
    static Template from_json(const std::string& name, const Json& object);
    // A template built by a function (benchmarks, generated content).
    static Template from_builder(const std::string& name, std::function<void(SceneObject& root)> build);
    // Forgets the loaded templates (a test that rewrites files on disk).
    static void clear_cache();

private:
    std::shared_ptr<const ObjectSpec> spec_;
    explicit Template(std::shared_ptr<const ObjectSpec> s) : spec_(std::move(s)) {}
};

template <>
struct SettingCodec<Template> {
    static std::function<void(Template&, const ResolveContext&)> parse(const Json&, const ParseContext&);
};
