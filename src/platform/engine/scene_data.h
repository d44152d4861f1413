// Compiled scene and template data: what a file says, checked and ready to build objects
// from many times without reading JSON again. Internal to the engine.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/registry.h"

struct ComponentSpec {
    const ComponentType* type = nullptr;
    bool enabled = true;
    bool outer = false;  // added to a template copy by the file around it
    std::vector<SettingApply> settings;
};

struct ObjectSpec {
    std::string name = "Object";
    std::string tag = "Untagged";
    std::string layer = "Default";
    bool active = true;
    Vec3 position{0, 0, 0};
    Quat rotation = identity_rotation();
    Vec3 scale{1, 1, 1};
    std::vector<ComponentSpec> components;
    std::vector<ObjectSpec> children;
    bool template_root = false;  // relative paths below resolve against this object
    bool detached = false;       // in a copy, placed at the scene's root where it stands
    std::string template_name;
    std::function<void(SceneObject&)> builder;  // templates made in code
};

struct SceneSpec {
    std::string file;
    std::string name;
    Json settings = Json::object();
    std::vector<ObjectSpec> roots;
};

// Throw SceneLoadError naming the file and the JSON path.
SceneSpec compile_scene(const Json& scene, const std::string& file);
ObjectSpec compile_template(const Json& object, const std::string& file, const std::string& name);

struct BuildOptions {
    // A template copied into a running scene: finds the scene's objects that the template
    // names by a path from the root ("/A/B"). Empty for scene loads and trial builds.
    std::function<SceneObject*(const std::string&)> scene;
    bool trial = false;  // a check when a file is read: nothing is reported for the scene's objects
    // Filled with the objects marked "detached", still under their parents.
    std::vector<SceneObject*>* detached = nullptr;
};

// Builds the objects of `roots` (not in any scene yet, no hooks run) and applies their
// settings. Throws SceneLoadError when a reference cannot be resolved.
std::vector<std::shared_ptr<SceneObject>> build_objects(const std::vector<const ObjectSpec*>& roots,
                                                        std::vector<std::shared_ptr<SceneObject>>& all,
                                                        const BuildOptions& options = {});

// Throw SceneLoadError naming the file and, for a fault inside the text, its JSON path.
Json read_json_file(const std::string& path);
Json parse_json_text(const std::string& text, const std::string& file);
