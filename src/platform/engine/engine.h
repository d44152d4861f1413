// The engine: the current scene, the frame loop, time, scene loading and the systems
// (physics, navigation, rendering, network...) that plug into the loop.
//
// A frame runs:
//   systems' begin_frame (input, network receive)
//   start steps of components that have not started
//   systems' physics step (collision hooks called here)
//   on_update of every active, enabled component
//   routines resumed
//   on_late_update
// The order among components in one pass (updates, late updates): first the types registered
// with a negative update order (lower first), then all of order 0, then the positive ones.
// Within order 0, objects as they were added to the scene (a scene file's in file order, a
// parent before its children, a copied template's root before its children) and, on each
// object, its components as they were added; within another order, components as they started. So a component that writes what another reads
// in the same frame either sits on an earlier object or has the lower order: the turret's
// aimer, on a child of the tank, runs before the shooter on the tank's root that fires
// along its aim because the aimer's type runs first.
//   systems' after_late_update
//   destruction asked for during the frame; then a requested scene change
//   systems' end_frame (drawing, network send)
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/template.h"

class Engine;

// A piece of the platform that takes part in the frame loop.
class EngineSystem {
public:
    virtual ~EngineSystem() = default;
    virtual const char* name() const = 0;
    // Checks the system's part of a scene's "settings" before the scene replaces the current
    // one; a bad value throws SceneLoadError through at.fail, and the current scene stays.
    virtual void check_scene_settings(const Json& /*settings*/, const ParseContext& /*at*/) const {}
    // The new scene's objects exist and their creation steps ran; `settings` is the scene
    // file's "settings" object (empty for scenes built in code).
    virtual void on_scene_loaded(const Json& /*settings*/) {}
    // The old scene's objects are about to be destroyed.
    virtual void on_scene_unloading() {}
    virtual void begin_frame() {}
    virtual void physics_step(float /*scaled_dt*/) {}
    virtual void after_late_update() {}
    virtual void end_frame() {}
};

// An asynchronous scene load in progress.
class SceneLoad {
public:
    float progress() const { return progress_; }
    bool done() const { return done_; }
    int build_index() const { return index_; }
    bool failed() const { return failed_; }

private:
    friend class Engine;
    int index_ = 0;
    float progress_ = 0;
    bool done_ = false;
    bool failed_ = false;
    int stage_ = 0;
    Json json_;
    std::shared_ptr<const void> compiled_;
};

struct EngineOptions {
    std::optional<float> fixed_dt;  // seconds per frame; otherwise the wall clock
    float max_dt = 0.25f;           // a frame never counts as longer than this
    float frame_rate_cap = 0;       // run() sleeps to hold this rate (0: as fast as it goes)
    std::string assets_dir = TB_ASSETS_DIR;
    std::string scene_table = "scenes/scenes.json";
};

class Engine {
public:
    explicit Engine(EngineOptions opts = {});
    ~Engine();
    Engine(const Engine&) = delete;
    static Engine& instance();
    static bool exists();

    const EngineOptions& options() const { return opts_; }
    const std::string& assets_dir() const { return opts_.assets_dir; }

    // ---- systems (owned by the engine, called in the order added)
    template <class S, class... A>
    S& add_system(A&&... a) {
        auto s = std::make_unique<S>(std::forward<A>(a)...);
        S& r = *s;
        systems_.push_back(std::move(s));
        return r;
    }
    template <class S>
    S* system() const {
        for (auto& s : systems_)
            if (auto p = dynamic_cast<S*>(s.get())) return p;
        return nullptr;
    }

    // ---- frame loop
    void step_frame();                                // one frame
    // Runs frames until quit (or keep_going false), then returns exit_code() (0 without one).
    // In the browser the page owns the loop: run hands it each frame and never returns;
    // when the loop ends the program exits with exit_code() (main_loop.cpp for each).
    int run(std::function<bool()> keep_going = {}, std::function<int()> exit_code = {});
    bool quit_requested() const { return quit_; }
    void quit() { quit_ = true; }
    // The next frame takes one step of 1/60 s (or the fixed step) whatever time has passed.
    void restart_frame_clock() { have_last_tick_ = false; }
    uint64_t frame_count() const { return frame_; }

    // ---- time
    float delta_time() const { return dt_; }
    float unscaled_delta_time() const { return unscaled_dt_; }
    float time_scale() const { return time_scale_; }
    void set_time_scale(float s) { time_scale_ = s < 0 ? 0 : s; }
    double time() const { return time_; }  // scaled seconds since start
    double unscaled_time() const { return unscaled_time_; }

    // ---- scenes
    int scene_count() const { return int(scene_files_.size()); }
    int active_scene_index() const { return active_index_; }
    const std::string& active_scene_name() const { return active_name_; }
    // Replaces the scene from the next frame. An index not in the table is refused.
    bool load_scene(int index);
    std::shared_ptr<SceneLoad> load_scene_async(int index);
    // Loads at once (start-up, tests). Throws SceneLoadError; the current scene then stays.
    void load_scene_now(int index);
    void load_scene_file_now(const std::string& path, int index = -1);
    void load_scene_json_now(const Json& scene, const std::string& file = "<memory>", int index = -1);
    // An empty scene (tests and benchmarks that build their objects in code).
    void clear_scene();
    const Json& scene_settings() const { return scene_settings_; }

    // ---- objects
    SceneObject& create_object(const std::string& name, SceneObject* parent = nullptr);
    // Copies a template; creation steps run during the copy. Empty template: nothing, null.
    SceneObject* instantiate(const Template& t, Vec3 position, Quat rotation, SceneObject* parent = nullptr);
    SceneObject* instantiate(const Template& t);
    void destroy(SceneObject* obj, float delay_seconds = 0);
    void destroy(Component* c);

    SceneObject* find_with_tag(std::string_view tag) const;
    std::vector<SceneObject*> find_all_with_tag(std::string_view tag) const;
    SceneObject* find_by_name(std::string_view name) const;
    SceneObject* find_path(std::string_view path) const;  // "/Root/Child"
    const std::vector<std::shared_ptr<SceneObject>>& objects() const { return objects_; }
    std::vector<SceneObject*> roots() const;
    template <class T>
    std::vector<T*> find_components(bool include_inactive = false) const {
        std::vector<T*> out;
        for (auto& o : objects_)
            if (!o->destroy_requested() && (include_inactive || o->active_in_hierarchy()))
                for (auto* c : o->get_components<T>()) out.push_back(c);
        return out;
    }
    template <class T>
    T* find_component(bool include_inactive = false) const {
        for (auto& o : objects_)
            if (!o->destroy_requested() && (include_inactive || o->active_in_hierarchy()))
                if (auto* c = o->get_component<T>()) return c;
        return nullptr;
    }

    // ---- random (one shared generator)
    void seed(uint32_t s) { rng_.seed(s); }
    float random_value();                     // uniform in [0, 1), the same on every build
    int random_range(int min, int max_excl);  // uniform in [min, max_excl)
    float random_range(float min, float max);

    // Called by SceneObject/Component; not for game code.
    void on_component_attached(Component& c);
    void on_activation_changed(SceneObject& o, bool active);
    void add_routine(Component& owner, Routine r);

private:
    struct RoutineSlot {
        std::weak_ptr<SceneObject> owner;
        Routine routine;
        uint64_t started_frame;
    };
    struct DelayedDestroy {
        std::weak_ptr<SceneObject> obj;
        float left;
    };

    void read_scene_table();
    void replace_scene(const std::shared_ptr<const void>& compiled, const Json& settings, int index,
                       const std::string& name);
    void run_create_pass(std::vector<SceneObject*>& roots);
    void create_subtree(SceneObject& o);
    void run_start_pass();
    // Calls `hook` on every started, enabled component of every active object, in the
    // order described at the top.
    void run_component_pass(void (Component::*hook)());
    void run_ordered(void (Component::*hook)(), bool before);
    void run_routines();
    void run_delayed_destroys();  // destroy(object, after_seconds) whose time has come
    void run_destruction();
    void destroy_now(SceneObject& o);
    void advance_async_load();
    void add_to_scene(const std::shared_ptr<SceneObject>& o);
    void tick_time();
    static std::string file_name_or(const std::string& f);

    EngineOptions opts_;
    std::vector<std::unique_ptr<EngineSystem>> systems_;
    std::vector<std::shared_ptr<SceneObject>> objects_;
    std::vector<std::weak_ptr<Component>> start_queue_;
    // The started components whose type has an update order other than 0, by that order.
    std::vector<std::weak_ptr<Component>> ordered_;
    std::vector<RoutineSlot> routines_;
    std::vector<DelayedDestroy> delayed_;
    std::vector<std::weak_ptr<SceneObject>> destroy_queue_;
    std::vector<std::weak_ptr<Component>> component_destroy_queue_;
    std::vector<std::string> scene_files_;
    std::optional<int> pending_scene_;
    std::shared_ptr<SceneLoad> async_;
    Json scene_settings_ = Json::object();
    int active_index_ = -1;
    std::string active_name_;
    bool quit_ = false;
    bool in_frame_ = false;
    uint64_t frame_ = 0;
    float dt_ = 0, unscaled_dt_ = 0, time_scale_ = 1;
    double time_ = 0, unscaled_time_ = 0;
    std::chrono::steady_clock::time_point last_tick_{};
    bool have_last_tick_ = false;
    std::mt19937 rng_{std::random_device{}()};
};

// ---- shorthands for game code
inline Engine& engine() { return Engine::instance(); }
inline float delta_time() { return Engine::instance().delta_time(); }
inline float time_scale() { return Engine::instance().time_scale(); }
inline void set_time_scale(float s) { Engine::instance().set_time_scale(s); }
inline SceneObject* instantiate(const Template& t, Vec3 p, Quat r, SceneObject* parent = nullptr) {
    return Engine::instance().instantiate(t, p, r, parent);
}
inline void destroy(SceneObject* o, float delay = 0) { Engine::instance().destroy(o, delay); }
inline void destroy(Component* c) { Engine::instance().destroy(c); }
inline SceneObject* find_with_tag(std::string_view tag) { return Engine::instance().find_with_tag(tag); }
inline std::vector<SceneObject*> find_all_with_tag(std::string_view tag) {
    return Engine::instance().find_all_with_tag(tag);
}
inline SceneObject* find_by_name(std::string_view n) { return Engine::instance().find_by_name(n); }
inline float random_value() { return Engine::instance().random_value(); }
inline int random_range(int min, int max_excl) { return Engine::instance().random_range(min, max_excl); }
inline void load_scene(int index) { Engine::instance().load_scene(index); }
inline std::shared_ptr<SceneLoad> load_scene_async(int index) { return Engine::instance().load_scene_async(index); }
inline int active_scene_index() { return Engine::instance().active_scene_index(); }
inline void quit_application() { Engine::instance().quit(); }
