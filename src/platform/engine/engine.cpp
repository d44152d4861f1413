/*
 * Runs the scene: one engine per process holds the objects and systems and takes them through each
 * frame. step_frame() advances the clocks, starts waiting components, steps physics, runs updates
 * and routines, and after those passes destroys objects and switches scenes. A component moves
 * from on_component_attached() or create_subtree() through the start queue to the update passes.
 * Destroy and scene requests are marked or queued, and flags on objects and components keep their
 * hooks paired and unrepeated. A new scene is built in full before the old one is cleared.
 */
#include "platform/engine/engine.h"

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <thread>

#include "platform/engine/frame_phases.h"
#include "platform/engine/log.h"
#include "platform/engine/scene_data.h"

namespace {
Engine* g_engine = nullptr;
}

Engine::Engine(EngineOptions opts) : opts_(std::move(opts)) {
    assert(!g_engine && "one engine per process");
    g_engine = this;
    read_scene_table();
}

Engine::~Engine() {
    // Systems are cleared after the scene, and the global pointer last, because on_disable and
    // on_destroy hooks may still call both.
    clear_scene();
    systems_.clear();
    g_engine = nullptr;
}

Engine& Engine::instance() {
    assert(g_engine);
    return *g_engine;
}
bool Engine::exists() { return g_engine != nullptr; }

void Engine::read_scene_table() {
    std::string path = opts_.assets_dir + "/" + opts_.scene_table;
    if (!std::filesystem::exists(path)) return;
    try {
        Json j = read_json_file(path);
        if (!j.is_object() || !j.contains("scenes") || !j["scenes"].is_array())
            throw SceneLoadError(path + ": /scenes: expected an array of scene files");
        for (auto& s : j["scenes"]) {
            if (!s.is_string()) throw SceneLoadError(path + ": /scenes: expected file names");
            scene_files_.push_back(s.get<std::string>());
        }
    } catch (const SceneLoadError& e) { log_error("{}", e.what()); }
}

// ------------------------------------------------------------------ time
void Engine::tick_time() {
    float raw;
    auto now = std::chrono::steady_clock::now();
    if (opts_.fixed_dt) {
        raw = *opts_.fixed_dt;
    } else {
        raw = have_last_tick_ ? std::chrono::duration<float>(now - last_tick_).count() : 1.0f / 60.0f;
    }
    last_tick_ = now;
    have_last_tick_ = true;
    // A long stall is cut short for both clocks: with max_dt 0.1, a 2 second gap counts as 0.1. At
    // time scale 0.5 that adds 0.1 to unscaled time and 0.05 to game time.
    if (raw > opts_.max_dt) raw = opts_.max_dt;
    if (raw < 0) raw = 0;
    unscaled_dt_ = raw;
    dt_ = raw * time_scale_;
    unscaled_time_ += unscaled_dt_;
    time_ += dt_;
}

// ------------------------------------------------------------------ frame loop
void Engine::step_frame() {
    frame_phases::next_frame();
    tick_time();
    in_frame_ = true;
    {
        frame_phases::Timer t(frame_phases::Logic);
        for (auto& s : systems_) s->begin_frame();
        // Comes before physics and the updates, so a component started here gets its first
        // on_update in this same frame.
        run_start_pass();
    }
    {
        frame_phases::Timer t(frame_phases::Physics);
        for (auto& s : systems_) s->physics_step(dt_);
    }
    {
        frame_phases::Timer t(frame_phases::Logic);
        run_component_pass(&Component::on_update);
        run_routines();
        run_component_pass(&Component::on_late_update);
        for (auto& s : systems_) s->after_late_update();
        run_delayed_destroys();
        run_destruction();
    }
    in_frame_ = false;
    if (async_) advance_async_load();
    if (pending_scene_) {
        int idx = *pending_scene_;
        pending_scene_.reset();
        try {
            load_scene_now(idx);
        } catch (const SceneLoadError& e) { log_error("{}", e.what()); }
    }
    for (auto& s : systems_) s->end_frame();
    ++frame_;
}

void Engine::run_component_pass(void (Component::*hook)()) {
    // Components with a negative update order run first, those with 0 in the main loop, positive
    // ones last: -10, 0, 5.
    if (!ordered_.empty()) run_ordered(hook, true);
    // Objects made during the pass wait for the next frame (their start step comes first).
    // Index loops: a hook may add objects or components, or switch this object off.
    size_t n = objects_.size();
    for (size_t i = 0; i < n && i < objects_.size(); ++i) {
        // destroy() only marks and queues, so an object destroyed by a hook is still in the list
        // here and is skipped by its flag.
        SceneObject* o = objects_[i].get();
        if (o->destroy_requested_ || !o->active_in_hierarchy()) continue;
        for (size_t k = 0; k < o->components_.size(); ++k) {
            Component* c = o->components_[k].get();
            // Tested again for each component, because the hook before it may have disabled or
            // destroyed this one or switched the object off.
            if (c->started_ && c->enabled_ && !c->destroy_requested_ && o->active_in_hierarchy() &&
                (ordered_.empty() || c->update_order_ == 0))
                (c->*hook)();
        }
    }
    if (!ordered_.empty()) run_ordered(hook, false);
}

void Engine::run_ordered(void (Component::*hook)(), bool before) {
    std::erase_if(ordered_, [](const std::weak_ptr<Component>& w) { return w.expired(); });
    size_t n = ordered_.size();
    for (size_t i = 0; i < n && i < ordered_.size(); ++i) {
        // The lock keeps the component alive while its hook runs. The sign test leaves the other
        // half of the list to the other call.
        std::shared_ptr<Component> c = ordered_[i].lock();
        if (!c || (c->update_order_ < 0) != before) continue;
        SceneObject* o = c->object_;
        if (o && !o->destroy_requested_ && o->in_scene_ && o->active_in_hierarchy() && c->started_ && c->enabled_ &&
            !c->destroy_requested_)
            (c.get()->*hook)();
    }
}

void Engine::run_routines() {
    // Routines started this frame wait for the next one.
    size_t n = routines_.size();
    for (size_t i = 0; i < n && i < routines_.size(); ++i) {
        auto& slot = routines_[i];
        if (slot.started_frame == frame_) continue;
        auto owner = slot.owner.lock();
        if (!owner || owner->destroy_requested_) continue;
        // Resuming may start new routines and grow the vector: move the routine out first.
        Routine r = std::move(slot.routine);
        r.tick(dt_);
        routines_[i].routine = std::move(r);
    }
    std::erase_if(routines_, [](RoutineSlot& s) { return s.owner.expired() || s.routine.finished(); });
}

void Engine::run_delayed_destroys() {
    for (auto& d : delayed_) {
        // Counts scaled time, so a time scale of 0 holds the countdown. Objects that come due go
        // into destroy_queue_, which run_destruction() handles right afterwards.
        d.left -= dt_;
        if (d.left <= 0)
            if (auto o = d.obj.lock()) destroy(o.get());
    }
    std::erase_if(delayed_, [](DelayedDestroy& d) { return d.left <= 0 || d.obj.expired(); });
}

void Engine::run_start_pass() {
    // An on_start may queue more components; they start in the next round of the same frame. After
    // 64 rounds the rest wait for the next frame, so components that keep adding others cannot
    // hang the loop.
    for (int round = 0; round < 64 && !start_queue_.empty(); ++round) {
        auto queue = std::move(start_queue_);
        start_queue_.clear();
        for (auto& w : queue) {
            auto c = w.lock();
            if (!c) continue;
            // Cleared before the tests below, or a component dropped here while inactive could not
            // be queued again.
            c->start_queued_ = false;
            if (c->started_ || c->destroy_requested_ || !c->object_) continue;
            if (!c->active_and_enabled()) continue;  // queued again when enabled
            c->started_ = true;
            c->update_order_ = c->type_ ? c->type_->update_order : 0;
            if (int order = c->update_order_) {
                // upper_bound keeps equal orders in the order they started: with -5, 3, 7 in the
                // list, a new 3 goes between 3 and 7.
                auto at = std::upper_bound(ordered_.begin(), ordered_.end(), order,
                                           [](int o, const std::weak_ptr<Component>& w) {
                                               auto p = w.lock();
                                               return p && o < p->update_order_;
                                           });
                ordered_.insert(at, c);
            }
            c->on_start();
        }
    }
}

// ------------------------------------------------------------------ creation
void Engine::on_component_attached(Component& c) {
    // May be called again for the same component: the flags let through only the hooks still due.
    if (!c.object_ || !c.object_->in_scene_ || !c.object_->active_in_hierarchy() || c.destroy_requested_) return;
    if (!c.created_) {
        c.created_ = true;
        c.on_create();
    }
    if (c.enabled_ && !c.enable_hook_fired_ && !c.destroy_requested_) {
        c.enable_hook_fired_ = true;
        c.on_enable();
    }
    if (!c.started_ && !c.start_queued_) {
        c.start_queued_ = true;
        start_queue_.push_back(c.weak_from_this());
    }
}

// The object's components get on_create before the first of them gets on_enable, so on_enable can
// count on its neighbours. Parents come before children. An inactive object is passed over with
// its whole subtree, and comes here later through on_activation_changed().
void Engine::create_subtree(SceneObject& o) {
    if (!o.active_ || o.destroy_requested_) return;
    o.created_ = true;
    // Index loops: a creation step may add components or children.
    for (size_t k = 0; k < o.components_.size(); ++k) {
        auto c = o.components_[k];
        if (!c->created_ && !c->destroy_requested_) {
            c->created_ = true;
            c->on_create();
        }
    }
    for (size_t k = 0; k < o.components_.size(); ++k) on_component_attached(*o.components_[k]);
    // Copied after this object's own hooks, so children they added are included, while a child's
    // hooks may change the list without upsetting the loop.
    auto kids = o.children_;
    for (auto* ch : kids) create_subtree(*ch);
}

void Engine::run_create_pass(std::vector<SceneObject*>& roots) {
    for (auto* r : roots)
        if (r->active_in_hierarchy()) create_subtree(*r);
}

void Engine::on_activation_changed(SceneObject& o, bool active) {
    if (active) {
        // Components created earlier do not get on_create again, as created_ is already set. The
        // object's active_ flag must be set before this call, or create_subtree() returns at once.
        create_subtree(o);
        return;
    }
    std::function<void(SceneObject&)> off = [&](SceneObject& x) {
        for (size_t k = 0; k < x.components_.size(); ++k) {
            auto c = x.components_[k];
            if (c->enable_hook_fired_) {
                c->enable_hook_fired_ = false;
                c->on_disable();
            }
        }
        for (auto* ch : x.children_)
            if (ch->active_) off(*ch);
    };
    off(o);
}

void Engine::add_to_scene(const std::shared_ptr<SceneObject>& o) {
    o->in_scene_ = true;
    objects_.push_back(o);
}

SceneObject& Engine::create_object(const std::string& name, SceneObject* parent) {
    auto o = std::make_shared<SceneObject>(name);
    if (parent) o->set_parent(parent, false);
    add_to_scene(o);
    return *o;
}

SceneObject* Engine::instantiate(const Template& t, Vec3 position, Quat rotation, SceneObject* parent) {
    if (!t) return nullptr;
    std::vector<std::shared_ptr<SceneObject>> all;
    std::vector<std::shared_ptr<SceneObject>> roots;
    std::vector<SceneObject*> detached;
    BuildOptions options;
    options.scene = [this](const std::string& path) { return find_path(path); };
    options.detached = &detached;
    // Nothing has joined the scene yet, so a failed build leaves it as it was and the caller gets
    // null.
    try {
        roots = build_objects({t.root_spec()}, all, options);
    } catch (const SceneLoadError& e) {
        log_error("{}", e.what());
        return nullptr;
    }
    SceneObject* root = roots.front().get();
    root->local_position = position;
    root->local_rotation = glm::normalize(rotation);
    if (parent) root->set_parent(parent, true);
    std::vector<SceneObject*> r{root};
    // The root needs its final place and parent before this loop, since the detached objects are
    // cut loose from where it put them. They are no longer its children, so the create pass needs
    // them as roots of their own.
    for (SceneObject* d : detached) {
        d->set_parent(nullptr, true);  // where the copy put it, from now on on its own
        r.push_back(d);
    }
    // The whole copy joins the scene before the first hook runs, so hooks can look up its other
    // objects.
    for (auto& o : all) add_to_scene(o);
    run_create_pass(r);
    return root;
}

SceneObject* Engine::instantiate(const Template& t) {
    if (!t) return nullptr;
    return instantiate(t, t.root_spec()->position, t.root_spec()->rotation, nullptr);
}

void Engine::add_routine(Component& owner, Routine r) {
    if (!r.valid()) return;
    // Runs at once up to the first wait; a routine that ends there is not stored. The owner kept
    // is the object, so disabling the component does not stop the routine, but destroying the
    // object does.
    r.begin();
    if (r.finished()) return;
    routines_.push_back({owner.object().weak_from_this(), std::move(r), frame_});
}

// ------------------------------------------------------------------ destruction
void Engine::destroy(SceneObject* obj, float delay) {
    if (!obj) return;
    if (delay > 0) {
        // destroy(obj, 0.5) in a frame with dt_ 0.02 stores 0.52; run_delayed_destroys() takes
        // 0.02 off in this same frame and leaves 0.5.
        delayed_.push_back({obj->weak_from_this(), delay});
        // The frame in which it was asked does not count towards the delay.
        delayed_.back().left += in_frame_ ? dt_ : 0;
        return;
    }
    if (obj->destroy_requested_) return;
    obj->destroy_requested_ = true;
    destroy_queue_.push_back(obj->weak_from_this());
}

void Engine::destroy(Component* c) {
    if (!c || c->destroy_requested_) return;
    c->destroy_requested_ = true;
    component_destroy_queue_.push_back(c->weak_from_this());
}

void Engine::destroy_now(SceneObject& o) {
    // Copied because each child takes itself out of children_ when this object is not marked yet,
    // as happens from clear_scene().
    auto kids = o.children_;
    for (auto* ch : kids) destroy_now(*ch);
    o.destroy_requested_ = true;
    for (size_t k = 0; k < o.components_.size(); ++k) {
        auto c = o.components_[k];
        c->destroy_requested_ = true;
        if (c->enable_hook_fired_) {
            c->enable_hook_fired_ = false;
            c->on_disable();
        }
        // A component that was never created, such as one on an object that was never active, gets
        // no on_destroy.
        if (c->created_) c->on_destroy();
    }
    if (o.parent_ && !o.parent_->destroy_requested_) {
        auto& sib = o.parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), &o), sib.end());
        o.parent_ = nullptr;
    }
    o.in_scene_ = false;
}

void Engine::run_destruction() {
    bool any = false;
    // Hooks may ask for more destroys, which are handled in the next round; after 16 rounds the
    // rest wait for the next frame.
    for (int round = 0; round < 16 && (!destroy_queue_.empty() || !component_destroy_queue_.empty()); ++round) {
        auto cq = std::move(component_destroy_queue_);
        component_destroy_queue_.clear();
        for (auto& w : cq) {
            auto c = w.lock();
            if (!c || !c->object_) continue;
            if (c->enable_hook_fired_) {
                c->enable_hook_fired_ = false;
                c->on_disable();
            }
            if (c->created_) c->on_destroy();
            // Taken off the object before the object queue is handled, so destroy_now() does not
            // call its hooks a second time.
            auto& v = c->object_->components_;
            v.erase(std::remove(v.begin(), v.end(), c), v.end());
        }
        auto q = std::move(destroy_queue_);
        destroy_queue_.clear();
        for (auto& w : q)
            if (auto o = w.lock(); o && o->in_scene_) {
                destroy_now(*o);
                any = true;
            }
    }
    if (any) std::erase_if(objects_, [](const std::shared_ptr<SceneObject>& o) { return !o->in_scene_; });
}

void Engine::clear_scene() {
    // Systems hear of it while the objects still exist. The queues are cleared after the hooks
    // have run, so destroy requests made by those hooks are dropped too.
    for (auto& s : systems_) s->on_scene_unloading();
    auto roots_now = roots();
    for (auto* r : roots_now) destroy_now(*r);
    objects_.clear();
    routines_.clear();
    delayed_.clear();
    destroy_queue_.clear();
    component_destroy_queue_.clear();
    start_queue_.clear();
    ordered_.clear();
    scene_settings_ = Json::object();
}

std::vector<SceneObject*> Engine::roots() const {
    std::vector<SceneObject*> r;
    for (auto& o : objects_)
        if (!o->parent_) r.push_back(o.get());
    return r;
}

// ------------------------------------------------------------------ scenes
bool Engine::load_scene(int index) {
    if (index < 0 || index >= scene_count()) {
        log_error("Scene with build index {} is not in the build; the current scene stays.", index);
        return false;
    }
    pending_scene_ = index;
    return true;
}

void Engine::load_scene_now(int index) {
    if (index < 0 || index >= scene_count())
        throw SceneLoadError("Scene with build index " + std::to_string(index) + " is not in the build");
    load_scene_file_now(opts_.assets_dir + "/scenes/" + scene_files_[index], index);
}

void Engine::load_scene_file_now(const std::string& path, int index) {
    load_scene_json_now(read_json_file(path), path, index);
}

void Engine::load_scene_json_now(const Json& scene, const std::string& file, int index) {
    auto desc = std::make_shared<SceneSpec>(compile_scene(scene, file));
    replace_scene(desc, desc->settings, index, desc->name);
}

void Engine::replace_scene(const std::shared_ptr<const void>& compiled, const Json& settings, int index,
                           const std::string& name) {
    auto desc = std::static_pointer_cast<const SceneSpec>(compiled);
    // Check and build first: a broken file leaves the current scene as it is.
    for (auto& s : systems_) s->check_scene_settings(settings, ParseContext{desc->file, "/settings"});
    std::vector<std::shared_ptr<SceneObject>> all;
    std::vector<const ObjectSpec*> rs;
    for (auto& r : desc->roots) rs.push_back(&r);
    std::vector<SceneObject*> detached;
    BuildOptions options;
    options.detached = &detached;
    auto roots_built = build_objects(rs, all, options);
    for (SceneObject* d : detached) d->set_parent(nullptr, true);
    clear_scene();
    // A scene request made before this point, by the old scene's destroy hooks too, is dropped;
    // one made by the new scene's hooks below is kept.
    pending_scene_.reset();
    active_index_ = index;
    active_name_ = name;
    scene_settings_ = settings;
    for (auto& o : all) add_to_scene(o);
    std::vector<SceneObject*> roots_raw;
    for (auto& r : roots_built) roots_raw.push_back(r.get());
    // Detached objects are nobody's children now, so the create pass would miss them if it had
    // only the built roots.
    roots_raw.insert(roots_raw.end(), detached.begin(), detached.end());
    run_create_pass(roots_raw);
    for (auto& s : systems_) s->on_scene_loaded(scene_settings_);
    log_info("Scene {} loaded: {}", index, name.empty() ? file_name_or(desc->file) : name);
}

std::string Engine::file_name_or(const std::string& f) { return std::filesystem::path(f).filename().string(); }

std::shared_ptr<SceneLoad> Engine::load_scene_async(int index) {
    auto l = std::make_shared<SceneLoad>();
    l->index_ = index;
    if (index < 0 || index >= scene_count()) {
        log_error("Scene with build index {} is not in the build; the current scene stays.", index);
        l->failed_ = true;
        return l;
    }
    async_ = l;
    return l;
}

void Engine::advance_async_load() {
    // Does one stage in each frame: progress is 0.3 after reading, 0.6 after compiling, 0.9 after
    // an idle stage, and 1.0 in the fourth frame, when the scene is replaced. The local copy keeps
    // the load alive after async_ is reset.
    auto l = async_;
    std::string path = opts_.assets_dir + "/scenes/" + scene_files_[l->index_];
    try {
        switch (l->stage_) {
        case 0:  // read
            l->json_ = read_json_file(path);
            l->progress_ = 0.3f;
            break;
        case 1: {  // check and compile
            auto desc = std::make_shared<SceneSpec>(compile_scene(l->json_, path));
            l->compiled_ = desc;
            l->json_ = Json();  // compiled: the parsed file is no longer needed
            l->progress_ = 0.6f;
            break;
        }
        case 2:  // ready to switch
            l->progress_ = 0.9f;
            break;
        default: {
            auto desc = std::static_pointer_cast<const SceneSpec>(l->compiled_);
            // Cleared before the switch, so a load started by the new scene's hooks is not wiped
            // out.
            async_.reset();
            replace_scene(desc, desc->settings, l->index_, desc->name);
            l->progress_ = 1.0f;
            l->done_ = true;
            return;
        }
        }
        ++l->stage_;
    } catch (const SceneLoadError& e) {
        log_error("{}", e.what());
        l->failed_ = true;
        async_.reset();
    }
}

// ------------------------------------------------------------------ find
SceneObject* Engine::find_with_tag(std::string_view tag) const {
    for (auto& o : objects_)
        if (!o->destroy_requested_ && o->tag == tag && o->active_in_hierarchy()) return o.get();
    return nullptr;
}

std::vector<SceneObject*> Engine::find_all_with_tag(std::string_view tag) const {
    std::vector<SceneObject*> v;
    for (auto& o : objects_)
        if (!o->destroy_requested_ && o->tag == tag && o->active_in_hierarchy()) v.push_back(o.get());
    return v;
}

SceneObject* Engine::find_by_name(std::string_view name) const {
    for (auto& o : objects_)
        if (!o->destroy_requested_ && o->name == name && o->active_in_hierarchy()) return o.get();
    return nullptr;
}

SceneObject* Engine::find_path(std::string_view path) const {
    if (path.empty() || path[0] != '/') return nullptr;
    path.remove_prefix(1);
    // "/Arena/Spawn/Left" gives the root name Arena and leaves Spawn/Left to find_child(). Unlike
    // the searches by tag and name, an inactive root is found too.
    size_t slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    for (auto& o : objects_)
        if (!o->parent_ && !o->destroy_requested_ && o->name == first)
            return slash == std::string_view::npos ? o.get() : o->find_child(path.substr(slash + 1));
    return nullptr;
}

// ------------------------------------------------------------------ random
// Drawn from the generator's words by our own arithmetic: the standard library's
// distributions are each library's own, and a page's (libc++) draws other numbers from the
// same words than the desktop's (libstdc++), so one seed would play two battles.
float Engine::random_value() { return float(rng_() >> 8) * 0x1p-24f; }  // 24 bits: every value a float holds exactly
int Engine::random_range(int min, int max_excl) {
    // An empty span draws nothing, so the generator does not move on and later draws stay the
    // same.
    if (max_excl <= min) return min;
    // The word scaled to the span; its bias (span / 2^32 at the most) is far below anything a
    // game draws for.
    uint64_t span = uint64_t(int64_t(max_excl) - min);
    // With min 3 and max_excl 7 the span is 4: a word of 2^31 gives 2, so 5, and the largest word
    // gives 3, so 6; max_excl is not reached.
    return int(int64_t(min) + int64_t((uint64_t(rng_()) * span) >> 32));
}
float Engine::random_range(float min, float max) { return min + (max - min) * random_value(); }
