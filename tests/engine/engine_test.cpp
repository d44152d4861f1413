/*
 * Exercises the engine through small components registered here: they record their hook calls,
 * spawn copies, count down or wait in a routine. A typical test writes scene and template files,
 * calls start, loads a scene or creates objects in code, steps whole frames, and then compares the
 * shared journal, object references or log lines with what it expects. The journal and the static
 * fields outlive each engine, so tests clear or overwrite what they depend on. Between them the
 * tests pin down hook order, when destruction and scene changes take effect, scaled time, load
 * errors and template references.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.h"
#include "platform/engine/registry.h"
#include "platform/ui/widgets.h"

namespace {

// Records every hook call as "name:hook" in one shared journal.
std::vector<std::string>& journal() {
    // Built on first use and kept for the whole run, so it still holds earlier tests' entries
    // until a test clears it.
    static std::vector<std::string> j;
    return j;
}

class Recorder : public Component {
public:
    // Settings from a file are applied before on_create, which is why a loaded recorder already
    // logs its own name there. One added in code logs "?" until the test sets its label.
    std::string label = "?";
    Ref<SceneObject> other;
    void on_create() override { journal().push_back(label + ":create"); }
    void on_enable() override { journal().push_back(label + ":enable"); }
    void on_start() override { journal().push_back(label + ":start"); }
    void on_update() override { journal().push_back(label + ":update"); }
    void on_late_update() override { journal().push_back(label + ":late"); }
    void on_disable() override { journal().push_back(label + ":disable"); }
    void on_destroy() override { journal().push_back(label + ":destroy"); }
    // Not a hook: it runs when something calls the registered operation, as a button bound to
    // "Recorder.Poke" does.
    void Poke() { journal().push_back(label + ":poke"); }
};
REGISTER_COMPONENT(Recorder, type) {
    type.setting("label", &Recorder::label).setting("other", &Recorder::other).operation("Poke", &Recorder::Poke);
}

// Spawns a template on its first update and records what the copy saw.
class Spawner : public Component {
public:
    Template what;
    // Shared by all spawners and kept across scenes. It tests false again once the copy is
    // destroyed.
    static inline Ref<SceneObject> spawned;
    void on_update() override {
        // The test on the reference limits this to one copy at a time, since the update runs every
        // frame.
        if (!spawned) spawned = engine().instantiate(what, {1, 2, 3}, identity_rotation())->ref();
    }
};
REGISTER_COMPONENT(Spawner, type) { type.setting("what", &Spawner::what); }

// A countdown that "a frame either counts down or acts".
class Countdown : public Component {
public:
    float fulltime = 0.1f;
    float countdown = 0;
    std::vector<uint64_t> fired_frames;
    // The frame that brings the countdown to zero or below does not act; the next one does. With
    // 0.25 s and steps of 0.1 s, frame 0 acts and sets 0.25, frames 1 to 3 leave 0.15, 0.05 and
    // -0.05, and frame 4 acts.
    void on_update() override {
        if (countdown > 0) {
            countdown -= delta_time();
        } else {
            fired_frames.push_back(engine().frame_count());
            countdown = fulltime;
        }
    }
};
REGISTER_COMPONENT(Countdown, type) { type.setting("fulltime", &Countdown::fulltime); }

// Settings that are an interval and a count, with the ranges they must lie in.
class Limited : public Component {
public:
    float every = 1;
    int count = 1;
};
// The unit given with a range appears in the error for a value outside it, as in "101 cells is out
// of range".
REGISTER_COMPONENT(Limited, type) {
    type.setting("every", &Limited::every, {0.1, 60, "seconds"}).setting("count", &Limited::count, {1, 100, "cells"});
}

// Shows how far its routine has come through a static stage, which can still be read after the
// component is destroyed.
class Waiter : public Component {
public:
    static inline int stage = 0;
    void on_start() override { start_routine(run()); }
    // The part before the first wait runs when the routine starts, so stage is 1 after the first
    // frame even at time scale 0.
    Routine run() {
        stage = 1;
        co_await wait_seconds(0.5f);
        stage = 2;
        co_await next_frame();
        stage = 3;
    }
};
REGISTER_COMPONENT(Waiter, type) {}

// Recorders whose type runs before, and after, every component of order 0.
class FirstRecorder : public Recorder {};
// The order belongs to the registered type, so a subclass is enough to give the same hooks another
// place in the pass.
REGISTER_COMPONENT(FirstRecorder, type) { type.setting("label", &FirstRecorder::label).update_order(-1); }
class LastRecorder : public Recorder {};
REGISTER_COMPONENT(LastRecorder, type) { type.setting("label", &LastRecorder::label).update_order(1); }

// The hooks of one kind ("update", "late") in the order the journal holds them.
std::vector<std::string> calls_of(const std::string& hook) {
    // The suffix is cut off with its colon: "first2:update" has 13 characters, less 6 for the hook
    // and 1 for the colon, which leaves "first2".
    std::vector<std::string> v;
    for (auto& e : journal())
        if (e.ends_with(":" + hook)) v.push_back(e.substr(0, e.size() - hook.size() - 1));
    return v;
}

// An absent entry gives SIZE_MAX, which is above every real position, so a check that it comes
// before something else fails.
size_t index_of(const std::string& s) {
    auto& j = journal();
    auto it = std::find(j.begin(), j.end(), s);
    return it == j.end() ? SIZE_MAX : size_t(it - j.begin());
}

}  // namespace

// Creation and enabling happen inside the load call, object by object with a parent before its
// child. Starts wait for the next frame, so any component may look up another in on_start and find
// it created.
TEST_F(EngineTest, SceneLoadRunsEveryCreationBeforeAnyStart) {
    write("scenes/a.json", R"({"objects": [
        {"name": "A", "components": [{"type": "Recorder", "label": "a"}],
         "children": [{"name": "B", "components": [{"type": "Recorder", "label": "b", "other": "/C"}]}]},
        {"name": "C", "components": [{"type": "Recorder", "label": "c"}]},
        {"name": "Hidden", "active": false, "components": [{"type": "Recorder", "label": "h"}]}
    ]})");
    start({"a.json"});
    // Drops what earlier tests recorded, so that the comparison below can be with the whole
    // journal.
    journal().clear();
    eng->load_scene_now(0);
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"a:create", "a:enable", "b:create", "b:enable", "c:create", "c:enable"}));
    frames(1);
    for (auto s : {"a:create", "b:create", "c:create"})
        for (auto t : {"a:start", "b:start", "c:start"}) EXPECT_LT(index_of(s), index_of(t)) << s << " before " << t;
    for (auto t : {"a:start", "b:start", "c:start"}) EXPECT_LT(index_of(t), index_of("a:update"));
    EXPECT_EQ(index_of("h:create"), SIZE_MAX) << "an inactive object is created when first activated";
    // References set from paths point at the right object.
    auto* b = eng->find_path("/A/B")->get_component<Recorder>();
    ASSERT_TRUE(b->other);
    EXPECT_EQ(b->other->name, "C");
    journal().clear();
    eng->find_path("/Hidden")->set_active(true);
    // Activation runs the delayed creation at once, within the call. The start again waits for a
    // frame, and still precedes the first update.
    EXPECT_EQ(journal(), (std::vector<std::string>{"h:create", "h:enable"}));
    frames(1);
    EXPECT_LT(index_of("h:start"), index_of("h:update"));
}

// Within a pass: the types of negative order first, then objects in scene order (a parent
// before its children) with each object's components in order, then the positive orders.
// An ordered component follows its object's activity, its own enabling and its destruction.
TEST_F(EngineTest, APassRunsLowerUpdateOrdersFirstThenObjectsInSceneOrder) {
    write("scenes/a.json", R"({"objects": [
        {"name": "A", "components": [{"type": "LastRecorder", "label": "last"}, {"type": "Recorder", "label": "a"}],
         "children": [{"name": "B", "components": [{"type": "Recorder", "label": "b"},
                                                   {"type": "FirstRecorder", "label": "first"}]}]},
        {"name": "C", "components": [{"type": "Recorder", "label": "c"}, {"type": "FirstRecorder", "label": "first2"}]}
    ]})");
    start({"a.json"});
    eng->load_scene_now(0);
    // The starts happen in this frame. It is left out of the comparison so that the next one holds
    // updates and late updates only.
    frames(1);
    journal().clear();
    frames(1);
    // "last" is listed before "a" on the same object and still runs at the very end, because its
    // type has order 1. "first" precedes "first2" because B, under A, comes before C in the scene.
    const std::vector<std::string> all{"first", "first2", "a", "b", "c", "last"};
    EXPECT_EQ(calls_of("update"), all);
    EXPECT_EQ(calls_of("late"), all);

    journal().clear();
    eng->find_path("/C")->set_active(false);
    // Two ways to fall silent: the inactive C takes "c" and "first2" with it, while here one
    // component is disabled and "b" on the same object goes on.
    eng->find_path("/A/B")->get_component<FirstRecorder>()->set_enabled(false);
    frames(1);
    EXPECT_EQ(calls_of("update"), (std::vector<std::string>{"a", "b", "last"}));

    journal().clear();
    eng->find_path("/A/B")->get_component<FirstRecorder>()->set_enabled(true);
    // The component gets no further update, not even in the frame that completes its destruction.
    // C is still inactive, so each of the two frames below gives "first", "a", "b".
    eng->destroy(eng->find_path("/A")->get_component<LastRecorder>());
    frames(2);
    EXPECT_EQ(calls_of("update"), (std::vector<std::string>{"first", "a", "b", "first", "a", "b"}));
}

TEST_F(EngineTest, TemplateCopyCreatesDuringCopyAndStartsBeforeItsFirstUpdate) {
    write("templates/Thing.json",
          R"({"name": "Thing", "components": [{"type": "Recorder", "label": "t", "other": "Child"}],
                                       "children": [{"name": "Child"}]})");
    write("scenes/a.json", R"({"objects": [{"name": "S", "components": [{"type": "Spawner", "what": "Thing"}]}]})");
    start({"a.json"});
    eng->load_scene_now(0);
    journal().clear();
    frames(1);  // the spawner copies the template during its update
    // Both hooks ran inside the instantiate call. The copy was made in the middle of an update
    // pass and is not started or updated in that same frame.
    EXPECT_EQ(journal(), (std::vector<std::string>{"t:create", "t:enable"}));
    ASSERT_TRUE(Spawner::spawned);
    EXPECT_EQ(Spawner::spawned->position(), Vec3(1, 2, 3));
    auto* rec = Spawner::spawned->get_component<Recorder>();
    ASSERT_TRUE(rec->other) << "relative references inside a template point into the copy";
    EXPECT_EQ(rec->other.get(), Spawner::spawned->find_child("Child"));
    frames(1);
    EXPECT_LT(index_of("t:start"), index_of("t:update"));
    // Position 2 is the first entry after create and enable, so nothing else of the copy ran
    // before its start.
    EXPECT_EQ(index_of("t:start"), 2u);
}

// Destroying an object marks it; the object, its children and their components stay usable until
// the end of the next stepped frame.
TEST_F(EngineTest, DestructionTakesEffectAtTheEndOfTheFrame) {
    start();
    auto& parent = eng->create_object("P");
    auto& child = eng->create_object("C", &parent);
    auto& rec = child.add_component<Recorder>();
    rec.label = "c";
    // The plain C++ references dangle once the objects are gone. These tracked ones can still be
    // tested afterwards.
    Ref<SceneObject> rp = parent.ref(), rc = child.ref();
    Ref<Recorder> rr = rec.ref<Recorder>();
    frames(1);
    eng->destroy(&parent);
    EXPECT_TRUE(rp) << "still there within the frame";
    EXPECT_TRUE(rc);
    journal().clear();
    frames(1);
    EXPECT_FALSE(rp);
    EXPECT_FALSE(rc) << "children go with their parent";
    EXPECT_FALSE(rr);
    // The component's own hook ran although only the parent of its object was destroyed.
    EXPECT_NE(index_of("c:destroy"), SIZE_MAX);
    EXPECT_EQ(eng->find_by_name("C"), nullptr);
}

TEST_F(EngineTest, DestroyingOneComponentLeavesTheObject) {
    start();
    auto& o = eng->create_object("O");
    auto& rec = o.add_component<Recorder>();
    Ref<Recorder> r = rec.ref<Recorder>();
    // The overload for a component removes just that one; its object remains and no longer finds
    // it.
    eng->destroy(&rec);
    frames(1);
    EXPECT_FALSE(r);
    EXPECT_TRUE(o.ref());
    EXPECT_EQ(o.get_component<Recorder>(), nullptr);
}

// Runs a delayed destruction and a waiting routine side by side with the same 0.5 s, to show that
// both use one clock that the time scale stops.
TEST_F(EngineTest, DelayedDestructionAndRoutinesFollowScaledTime) {
    start({}, 0.125f);  // exact in binary, so 0.5 s is exactly four frames
    auto& o = eng->create_object("O");
    o.add_component<Waiter>();
    auto& doomed = eng->create_object("Doomed");
    Ref<SceneObject> rd = doomed.ref();
    eng->destroy(&doomed, 0.5f);
    eng->set_time_scale(0);
    // 50 frames would be 6.25 s at normal speed; at scale 0 none of it counts toward either delay.
    frames(50);
    EXPECT_TRUE(rd) << "frozen at time scale 0";
    EXPECT_EQ(Waiter::stage, 1);
    eng->set_time_scale(1);
    // 3 frames of 0.125 s make 0.375 s, still short of the delay.
    frames(3);
    EXPECT_TRUE(rd);
    EXPECT_EQ(Waiter::stage, 1);
    frames(1);  // now 0.5 s of scaled time have passed
    EXPECT_FALSE(rd);
    EXPECT_EQ(Waiter::stage, 2);
    // Waiting for the next frame costs one more step after the timed wait has ended.
    frames(1);
    EXPECT_EQ(Waiter::stage, 3);
}

TEST_F(EngineTest, RoutineEndsWithItsObject) {
    start({}, 0.1f);
    auto& o = eng->create_object("O");
    o.add_component<Waiter>();
    // The routine must be started before the object goes. This also sets the static stage back to
    // 1, whatever an earlier test left in it.
    frames(1);
    eng->destroy(&o);
    // 20 frames of 0.1 s are 2 s, far past the wait of 0.5 s, so a routine that survived its
    // object would have moved stage on.
    frames(20);
    EXPECT_EQ(Waiter::stage, 1);
}

// T seconds take T rounded up to whole frames, plus one frame.
TEST_F(EngineTest, CountdownIntervalIsRoundedUpToFramesPlusOne) {
    struct Case {
        float fulltime;
        float dt;
        int interval_frames;
    };
    // Intervals that are not whole multiples of the step, so float rounding cannot tip them.
    for (Case c : {Case{0.11f, 1.0f / 60, 8}, Case{0.45f, 0.1f, 6}, Case{0.25f, 0.1f, 4}, Case{0.99f, 1.0f / 30, 31}}) {
        // Ends the previous engine first. Assigning the new one in start would otherwise build it
        // while the old one still existed.
        eng.reset();
        start({}, c.dt);
        auto& o = eng->create_object("O");
        auto& cd = o.add_component<Countdown>();
        cd.fulltime = c.fulltime;
        // Long enough for at least three firings. For the first case this is 7 * 3 + 10 = 31
        // frames, which fire at 0, 8, 16 and 24.
        frames(int(std::ceil(c.fulltime / c.dt)) * 3 + 10);
        ASSERT_GE(cd.fired_frames.size(), 3u);
        EXPECT_EQ(cd.fired_frames[0], 0u) << "acts in its first frame";
        for (size_t i = 1; i < cd.fired_frames.size(); ++i)
            EXPECT_EQ(int(cd.fired_frames[i] - cd.fired_frames[i - 1]), c.interval_frames)
                << "fulltime " << c.fulltime << " dt " << c.dt;
    }
}

// Changing scene destroys the old scene's objects but leaves static data alone. A static reference
// therefore survives as a variable while the object it names does not.
TEST_F(EngineTest, SceneReloadReplacesEverythingButClassWideFields) {
    write("scenes/a.json", R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "label": "a"}]}]})");
    write("scenes/b.json", R"({"objects": [{"name": "B", "components": [{"type": "Recorder", "label": "b"}]}]})");
    start({"a.json", "b.json"});
    eng->load_scene_now(0);
    frames(1);
    Spawner::spawned = eng->find_by_name("A")->ref();  // a class-wide field
    static int survivor = 0;
    survivor = 41;
    Ref<SceneObject> a = eng->find_by_name("A")->ref();
    // True means that the request was accepted, not that the scene has changed: the old objects
    // stay valid until the frame ends.
    EXPECT_TRUE(eng->load_scene(1));
    EXPECT_EQ(eng->active_scene_index(), 0) << "a request takes effect at the end of the frame";
    EXPECT_TRUE(a);
    frames(1);
    EXPECT_EQ(eng->active_scene_index(), 1);
    EXPECT_FALSE(a);
    EXPECT_FALSE(Spawner::spawned) << "a class-wide reference to a destroyed object tests false";
    EXPECT_NE(eng->find_by_name("B"), nullptr);
    EXPECT_EQ(survivor, 41);
    // An index not in the build is refused and the scene stays.
    EXPECT_FALSE(eng->load_scene(7));
    // The refused request must not take effect later either, so frames are stepped before the
    // scene is checked again.
    frames(2);
    EXPECT_EQ(eng->active_scene_index(), 1);
    EXPECT_TRUE(logsink::contains("build index 7 is not in the build"));
}

TEST_F(EngineTest, AsyncLoadReportsProgressThenReplaces) {
    write("scenes/a.json", R"({"objects": [{"name": "A"}]})");
    write("scenes/b.json", R"({"objects": [{"name": "B"}]})");
    start({"a.json", "b.json"});
    eng->load_scene_now(0);
    auto load = eng->load_scene_async(1);
    // Below any progress, so that a first report of 0 passes the check that progress never goes
    // back.
    float last = -1;
    int n = 0;
    // The limit of 20 turns a load that never finishes into a failed assertion instead of an
    // endless loop. On leaving because the load is done, n is the number of frames stepped.
    while (!load->done() && n++ < 20) {
        EXPECT_GE(load->progress(), last);
        last = load->progress();
        // The old scene stays active as long as the load is not done.
        EXPECT_EQ(eng->active_scene_index(), 0);
        frames(1);
    }
    ASSERT_TRUE(load->done());
    EXPECT_FLOAT_EQ(load->progress(), 1.0f);
    EXPECT_EQ(eng->active_scene_index(), 1);
    EXPECT_GE(n, 3) << "progress is reported over several frames";
}

// Every broken file must fail with an error that says where the fault is, and must leave the
// loaded scene untouched.
TEST_F(EngineTest, BrokenSceneFilesAreErrorsNamingFileAndPath) {
    write("templates/Good.json", R"({"name": "Good"})");
    write("templates/Huge.json", R"({"name": "Huge", "children": [{"name": "C", "scale": [1, 1e400, 1]}]})");
    // Builds objects D0 to D70, each the only child of the one before: 71 levels, past the limit
    // of 64. The first loop opens 70 lists of children, the second closes them, and the last line
    // wraps the chain in a scene.
    std::string deep = R"({"name": "D0")";
    for (int i = 1; i <= 70; ++i) deep += R"(, "children": [{"name": "D)" + std::to_string(i) + "\"";
    for (int i = 1; i <= 70; ++i) deep += "}]";
    deep = R"({"objects": [)" + deep + "}]}";
    // Both members point to text owned elsewhere. The entry made from deep stays valid only while
    // that string is alive and unchanged.
    struct Case {
        const char* json;
        const char* expect;
    };
    // Each expected text is a part of the message. Most begin with the path to the offending
    // value, where numbers count from 0: "/objects/0/position/0" is the x of the first object's
    // position.
    const Case cases[] = {
        {R"({"objects": [ {"name": "A", )", "malformed JSON"},
        {R"({"objects": [{"name": "A", "components": [{"type": "NoSuchType"}]}]})",
         "/objects/0/components/0/type: unknown component type \"NoSuchType\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "lable": "x"}]}]})",
         "/objects/0/components/0/lable: \"Recorder\" has no setting"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "label": 3}]}]})",
         "/objects/0/components/0/label: expected a text"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Recorder", "other": "/Nowhere"}]}]})",
         "/objects/0/components/0/other: no object at path \"/Nowhere\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Spawner", "what": "Missing"}]}]})",
         "/objects/0/components/0/what: no template \"Missing\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Countdown", "fulltime": "fast"}]}]})",
         "fulltime: expected a number"},
        {R"({"objects": [{"name": "A", "colour": 1}]})", "/objects/0/colour: unknown field"},
        {R"({"objects": [{"components": []}]})", "/objects/0: an object needs a \"name\""},
        {R"({"objects": [{"name": "A", "position": [1, 2]}]})", "/objects/0/position: expected [x, y, z]"},
        {R"({"objects": [{"name": "A", "template": "Missing"}]})", "/objects/0/template"},
        // Numbers beyond what the reader or a 32-bit float holds.
        {R"({"objects": [{"name": "A", "position": [1e400, 0, 0]}]})",
         "/objects/0/position/0: malformed JSON: number overflow parsing '1e400'"},
        {R"({"objects": [{"name": "A", "template": "Huge"}]})",
         "templates/Huge.json: /children/0/scale/1: malformed JSON: number overflow"},
        {R"({"objects": [{"name": "A", "rotation": [0, -1e39, 0]}]})",
         "/objects/0/rotation/1: number -1e+39 is out of the 32-bit float range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Countdown", "fulltime": 3.5e38}]}]})",
         "fulltime: number 3.5e+38 is out of the 32-bit float range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Limited", "count": 18446744073709551615}]}]})",
         "/objects/0/components/0/count: number 18446744073709551615 is out of the 32-bit range"},
        {R"({"settings": {"render": {"fog": [0, 1e39]}}, "objects": []})",
         "/settings/render/fog/1: number 1e+39 is out of the 32-bit float range"},
        // Intervals and counts outside their ranges.
        {R"({"objects": [{"name": "A", "components": [{"type": "Limited", "every": 0}]}]})",
         "/objects/0/components/0/every: 0 seconds is out of range: expected 0.1 to 60 seconds"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Limited", "every": -5}]}]})",
         "every: -5 seconds is out of range"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Limited", "count": 101}]}]})",
         "count: 101 cells is out of range: expected 1 to 100 cells"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Limited", "count": 2.5}]}]})",
         "count: expected a whole number"},
        {deep.c_str(), "objects are nested more than 64 deep"},
    };
    std::vector<std::string> files;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The file for case i goes into the scene table at position i, so the case number serves
        // as the build index below.
        files.push_back("bad" + std::to_string(i) + ".json");
        write("scenes/" + files.back(), cases[i].json);
    }
    write("scenes/good.json", R"({"objects": [{"name": "Good", "template": "Good"}]})");
    files.push_back("good.json");
    start(files);
    // The good scene is last in the table and is loaded first, so that each failing load has a
    // current scene to preserve.
    eng->load_scene_now(int(files.size()) - 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        try {
            eng->load_scene_now(int(i));
            // Reached only if nothing was thrown. It records the failure without ending the loop,
            // so the remaining cases are still tried.
            ADD_FAILURE() << "case " << i << " loaded";
        } catch (const SceneLoadError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(files[i]), std::string::npos) << what;
            EXPECT_NE(what.find(cases[i].expect), std::string::npos) << "case " << i << ": " << what;
        }
        // Checked after every case, so a load that tore down the scene before finding the error
        // would show at once.
        EXPECT_NE(eng->find_by_name("Good"), nullptr) << "the current scene stays";
    }
}

// Here the load runs inside a stepped frame, where no caller could catch an exception: the error
// must end up in the log and, for an asynchronous load, in its handle.
TEST_F(EngineTest, BrokenFileLoadedLaterFailsItsLoadAndTheSceneStays) {
    write("scenes/a.json", R"({"objects": [{"name": "A"}]})");
    write("scenes/huge.json", R"({"objects": [{"name": "B", "position": [0, 1e400, 0]}]})");
    start({"a.json", "huge.json"});
    eng->load_scene_now(0);
    for (bool async : {true, false}) {
        SCOPED_TRACE(async ? "asynchronous" : "next frame");
        // Without this the message logged in the first round would also satisfy the second.
        logsink::clear();
        std::shared_ptr<SceneLoad> load;
        if (async) load = eng->load_scene_async(1);
        else eng->load_scene(1);
        frames(5);
        // Only the asynchronous way returns a handle; in the other round the pointer is empty.
        if (load) { EXPECT_TRUE(load->failed()); }
        EXPECT_EQ(eng->active_scene_index(), 0);
        EXPECT_NE(eng->find_by_name("A"), nullptr);
        EXPECT_TRUE(logsink::contains("huge.json: /objects/0/position/1: malformed JSON: number overflow"));
    }
}

TEST(Log, KeepsOnlyTheRecentLines) {
    logsink::set_echo(false);
    logsink::clear();
    log_info("first line");
    // With "first line" this makes kMaxLines + 11 lines, so the oldest 11 are dropped. The last
    // index logged is kMaxLines + 9.
    for (size_t i = 0; i < logsink::kMaxLines + 10; ++i) log_info("every frame {}", i);
    EXPECT_EQ(logsink::lines().size(), logsink::kMaxLines);
    EXPECT_FALSE(logsink::contains("first line"));
    EXPECT_EQ(logsink::lines().back().text, "every frame " + std::to_string(logsink::kMaxLines + 9));
    // Long lines are bounded by their bytes too; the newest is always kept.
    std::string big(logsink::kMaxBytes / 4 + 1, 'x');
    // Each line is just over a quarter of the byte limit, so four together exceed it and older
    // lines must go long before the line limit is reached.
    for (int i = 0; i < 8; ++i) log_info("{}", big);
    EXPECT_LE(logsink::lines().size(), 4u);
    // This line alone is over the byte limit. Everything older is dropped, yet the line itself is
    // kept whole.
    log_info("{}", std::string(logsink::kMaxBytes + 1, 'y'));
    ASSERT_EQ(logsink::lines().size(), 1u);
    EXPECT_EQ(logsink::lines().back().text.size(), logsink::kMaxBytes + 1);
}

// A component counts as enabled only while its object is active and its own switch is on. The
// hooks mark changes of that combined state, not each call.
TEST_F(EngineTest, ActivationRunsEnableAndDisableHooks) {
    start();
    auto& o = eng->create_object("O");
    auto& rec = o.add_component<Recorder>();
    rec.label = "o";
    frames(1);
    journal().clear();
    o.set_active(false);
    frames(1);
    // No hook runs here, since the object is already inactive. Activating the object next runs
    // none either, as the component is now off; only the last call makes both true and logs
    // "o:enable".
    rec.set_enabled(false);
    o.set_active(true);
    rec.set_enabled(true);
    EXPECT_EQ(journal(), (std::vector<std::string>{"o:disable", "o:enable"}));
}

TEST_F(EngineTest, FindByTagAndNameSkipsInactiveAndDestroyed) {
    start();
    auto& a = eng->create_object("A");
    a.tag = "Player";
    auto& b = eng->create_object("B");
    b.tag = "Player";
    b.set_active(false);
    EXPECT_EQ(eng->find_with_tag("Player"), &a);
    // Both objects carry the tag, but only the active one is counted.
    EXPECT_EQ(eng->find_all_with_tag("Player").size(), 1u);
    eng->destroy(&a);
    frames(1);
    // Nothing is left to find: A is gone and B, still inactive, does not take its place.
    EXPECT_EQ(eng->find_with_tag("Player"), nullptr);
    EXPECT_EQ(eng->find_by_name("A"), nullptr);
}

TEST_F(EngineTest, LookAtAndParentedTransforms) {
    start();
    auto& p = eng->create_object("P");
    p.set_position({10, 0, 0});
    // A yaw of 90 degrees turns local +z to world +x. The child one unit ahead of its parent at x
    // 10 is therefore at x 11 and z 0.
    p.set_rotation(euler_degrees({0, 90, 0}));
    auto& c = eng->create_object("C", &p);
    c.local_position = {0, 0, 1};
    Vec3 w = c.position();
    EXPECT_NEAR(w.x, 11, 1e-5);
    EXPECT_NEAR(w.z, 0, 1e-5);
    // Setting the world position works back to the local one: 5 above the parent is local y 5,
    // since yaw leaves the vertical axis alone.
    c.set_position({10, 5, 0});
    EXPECT_NEAR(c.local_position.y, 5, 1e-5);
    auto& t = eng->create_object("T");
    t.look_at({1, 0, 0});
    EXPECT_NEAR(t.forward().x, 1, 1e-5);
    EXPECT_NEAR(t.up().y, 1, 1e-5);
    Quat before = t.rotation();
    // The direction to its own position has no length and so gives no heading to turn to.
    t.look_at(t.position());
    EXPECT_EQ(t.rotation(), before) << "looking at itself leaves the rotation";
}

// A template can build on another and attach components to parts that only the other one
// describes, without changing that file.
TEST_F(EngineTest, TemplateCopiesCanAddComponentsInsideTheCopy) {
    write("templates/Model.json",
          R"({"name": "Model", "children": [{"name": "Turret", "children": [{"name": "Muzzle"}]}]})");
    write("templates/Tank.json", R"({"template": "Model", "name": "Tank", "tag": "Player",
        "components": [{"type": "Recorder", "label": "root", "other": "Turret/Muzzle"}],
        "components_at": {"Turret": [{"type": "Recorder", "label": "turret", "other": ""}]}})");
    start();
    Template t = Template::find("Tank");
    SceneObject* tank = eng->instantiate(t, {0, 0, 0}, identity_rotation());
    ASSERT_NE(tank, nullptr);
    EXPECT_EQ(tank->tag, "Player");
    auto* root_rec = tank->get_component<Recorder>();
    ASSERT_NE(root_rec, nullptr);
    EXPECT_EQ(root_rec->other.get(), tank->find_child("Turret/Muzzle"));
    auto* turret_rec = tank->find_child("Turret")->get_component<Recorder>();
    ASSERT_NE(turret_rec, nullptr);
    // An empty path means the root of the copy, not the object that holds the component: the
    // recorder sits on Turret and refers to the tank.
    EXPECT_EQ(turret_rec->other.get(), tank);
}

// A template names the scene's objects by a path from the root, found when the copy is made
// (empty, with an error naming the file, in a scene without one); a part marked "detached"
// is placed at the scene's root where the copy put it and neither moves nor turns with it.
TEST_F(EngineTest, TemplateCopiesReachTheScenesObjectsAndLeaveDetachedPartsBeside) {
    write("templates/Tank.json", R"({"name": "Tank", "children": [
        {"name": "Overlay", "position": [0, 2, 0], "components": [{"type": "Recorder", "label": "overlay", "other": "/Camera"}]},
        {"name": "Call", "components": [{"type": "Button", "on_click": [{"target": "/Camera", "call": "Recorder.Poke"}]}]},
        {"name": "Map", "detached": true, "position": [1, 50, 0], "rotation": [90, 0, 0],
         "components": [{"type": "Recorder", "label": "map", "other": ""}]}]})");
    write("scenes/with_camera.json", R"({"objects": [{"name": "Camera", "position": [0, 30, -20],
        "components": [{"type": "Recorder", "label": "camera"}]}]})");
    write("scenes/without.json", R"({"objects": [{"name": "Ground"}]})");
    start({"with_camera.json", "without.json"});
    // The same template is copied into both scenes, so the only difference is whether "/Camera"
    // can be found.
    for (int scene : {0, 1}) {
        SCOPED_TRACE(scene == 0 ? "a scene with the camera" : "a scene without it");
        eng->load_scene_now(scene);
        // Cleared after the load and before the copy, so that the log and journal checks below see
        // only what the copy caused.
        logsink::clear();
        journal().clear();
        SceneObject* tank = eng->instantiate(Template::find("Tank"), {10, 0, 5}, euler_degrees({0, 90, 0}));
        ASSERT_NE(tank, nullptr);
        auto* overlay = tank->find_child("Overlay")->get_component<Recorder>();
        // In the scene without a camera both sides are null: the reference stays empty and the
        // copy is still made.
        EXPECT_EQ(overlay->other.get(), eng->find_path("/Camera"));
        EXPECT_EQ(logsink::contains("Tank.json") && logsink::contains("the scene has no object at path \"/Camera\""),
                  scene == 1);
        // A button's binding to the scene's object: its call there, none without it.
        EXPECT_TRUE(tank->find_child("Call")->get_component<Button>()->press());
        // Pressing succeeds in both scenes. Only the effect on the camera depends on whether the
        // binding found its target.
        EXPECT_EQ(index_of("camera:poke") != SIZE_MAX, scene == 0);

        SceneObject* map = eng->find_path("/Map");
        ASSERT_NE(map, nullptr) << "at the scene's root";
        EXPECT_EQ(tank->find_child("Map"), nullptr);
        EXPECT_EQ(map->get_component<Recorder>()->other.get(), tank) << "its references into the copy hold";
        EXPECT_NE(index_of("map:create"), SIZE_MAX) << "created with the copy";
        // The yaw of 90 degrees turns the local offset x 1 into world z -1, so (10, 0, 5) with the
        // offset (1, 50, 0) gives (10, 50, 4).
        EXPECT_NEAR(glm::length(map->position() - Vec3(10, 50, 4)), 0, 1e-4f) << "where the copy put it";
        Quat placed = map->rotation();
        // Moves and turns the copy a long way, so that a part still attached to it would clearly
        // be carried along.
        tank->set_position({-20, 0, 0});
        tank->set_rotation(euler_degrees({0, 180, 0}));
        frames(1);
        EXPECT_NEAR(glm::length(map->position() - Vec3(10, 50, 4)), 0, 1e-4f) << "does not move with the copy";
        // A quaternion and its negative are the same rotation, so the size of the dot product is
        // compared with 1, not its sign.
        EXPECT_NEAR(std::abs(glm::dot(map->rotation(), placed)), 1, 1e-5f) << "does not turn with it";
        EXPECT_NE(index_of("map:start"), SIZE_MAX);
    }
}
