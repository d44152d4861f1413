/*
 * Turns a text script into a list of actions and plays it against the running game. parse_script
 * splits lines into words, checks them against the kCommands table and binds them into closures,
 * so badly formed arguments are reported before anything runs, while scene targets are looked up
 * only when their line runs. begin_frame then runs one action after another until one waits or
 * stops, or the frame's step limit is reached. A waiting action leaves a callback in the runner,
 * which is asked again on later frames while the line index stays put. A failing line goes through
 * fail, which sets the exit code and quits the engine.
 */
#include "app/automation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/engine/log.h"
#include "platform/input/input.h"
#include "platform/input/pointers.h"
#include "platform/prefs/preference_store.h"
#include "platform/render/virtual_joystick.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

namespace {

// Limits of what scripts may ask for.
constexpr double kMaxSeconds = 86400;  // wait, wait-until's timeout: a day at most
constexpr long long kMaxFrames = 1'000'000'000;
// Not above INT32_MAX, because the commands cast the number they read to int.
constexpr long long kMaxScene = INT32_MAX;
constexpr long long kMaxIndex = 1'000'000;  // Class.field[i]
constexpr double kMaxPixel = 100'000;       // tap X Y, before the window's own bounds
constexpr double kDefaultTimeout = 10;      // seconds

// Arguments that do not fit their command: reported as "script:LINE: what".
struct ArgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string quote(const std::string& s) { return "\"" + s + "\""; }

// %g keeps six significant digits and drops trailing zeros: 86400 prints as 86400 and 12.50 as
// 12.5. Its longest result is far shorter than the buffer.
std::string format_number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A whole number within [lo, hi]; nullopt when the word is not one or is out of range.
std::optional<long long> read_int(const std::string& word, long long lo, long long hi) {
    // from_chars takes no leading plus sign, so one is stripped here: "+7" reads as 7. "+-7" keeps
    // its plus and is refused, as is a lone "+".
    std::string_view w = word;
    if (w.size() > 1 && w[0] == '+' && w[1] != '-') w.remove_prefix(1);
    long long v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // Comparing end with the end of the word refuses trailing characters such as "12abc". A number
    // too large for long long comes back as an error in ec, so it is refused too and does not
    // wrap.
    if (w.empty() || ec != std::errc() || end != w.data() + w.size() || v < lo || v > hi) return std::nullopt;
    return v;
}

// A finite number within [lo, hi] (no NaN, no infinities).
std::optional<double> read_number(const std::string& word, double lo, double hi) {
    std::string_view w = word;
    if (w.size() > 1 && w[0] == '+' && w[1] != '-') w.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    // from_chars reads "nan" and "inf" as numbers, and NaN would slip through both range
    // comparisons, so isfinite has to be asked as well.
    if (w.empty() || ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v) || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// The words after a command, read with bounds. Errors name what was expected and found.
class Args {
public:
    // Keeps a reference to the words, not a copy. An Args lives only while its line is being
    // parsed, so a command must copy what its action needs later and must not capture the Args
    // itself.
    Args(const char* command, const std::vector<std::string>& words) : command_(command), w_(words) {}
    // words[0] is the command's own name, so sizes and indexes here count from the word after it.
    // The subtraction needs at least one word; parse_script skips lines that have none.
    size_t size() const { return w_.size() - 1; }
    // An index past the last word throws std::out_of_range, which parse_script does not turn into
    // a script error. Commands therefore rely on the word counts in kCommands, or check size()
    // before reading an optional word.
    const std::string& operator[](size_t i) const { return w_.at(i + 1); }

    // Meant for parse time: the ArgError gets its line number in parse_script. "frames x" gives:
    // frames takes a whole number from 0 to 1000000000, found "x".
    long long integer(size_t i, long long lo, long long hi, const char* what) const {
        if (auto v = read_int((*this)[i], lo, hi)) return *v;
        throw ArgError(std::string(command_) + " takes " + what + " from " + std::to_string(lo) + " to " +
                       std::to_string(hi) + ", found " + quote((*this)[i]));
    }
    double number(size_t i, double lo, double hi, const char* what) const {
        if (auto v = read_number((*this)[i], lo, hi)) return *v;
        throw ArgError(std::string(command_) + " takes " + what + " from " + format_number(lo) + " to " +
                       format_number(hi) + ", found " + quote((*this)[i]));
    }
    // The index of the word among `choices`.
    size_t choice(size_t i, std::initializer_list<const char*> choices) const {
        // Collects the choices passed over so far, joined by bars, for the error text. k counts
        // them at the same time, so the first gets no bar in front and a match returns its
        // position in the list.
        std::string all;
        size_t k = 0;
        for (const char* c : choices) {
            if ((*this)[i] == c) return k;
            all += (k++ ? "|" : "") + std::string(c);
        }
        throw ArgError(std::string(command_) + ": expected " + all + ", found " + quote((*this)[i]));
    }

private:
    const char* command_;
    const std::vector<std::string>& w_;
};

// All objects (inactive too) with this name.
std::vector<SceneObject*> objects_named(const std::string& name) {
    std::vector<SceneObject*> v;
    // An object whose destruction was requested can still be in the engine's list; skipping it
    // keeps it from making a name ambiguous.
    for (auto& o : engine().objects())
        if (!o->destroy_requested() && o->name == name) v.push_back(o.get());
    return v;
}

void print_line(const std::string& s) {
    // Standard output is usually buffered in blocks when it goes to a pipe or file, so without the
    // flush a process reading along would get the line late.
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

// A target that names a call (Class.Operation) rather than an object path or name.
bool names_a_call(const std::string& t) { return t[0] != '/' && t.find('.') != std::string::npos; }

// ------------------------------------------------------------------ what commands look at

// The button a click means: Class.Operation is the button bound to that call (of several,
// the one that can be pressed; two that can be are ambiguous), else the named object's.
Button* button_for(const std::string& t, const std::string* arg, std::string& why) {
    if (names_a_call(t)) {
        // Two lists, because a button that is bound but cannot be pressed is still worth
        // returning: cmd_click can then say that it is inactive or disabled, where "no button
        // calls" would mislead.
        std::vector<Button*> bound, pressable;
        for (auto& o : engine().objects()) {
            if (o->destroy_requested()) continue;
            // any_of adds a button once even when several of its bindings match, so one button
            // cannot look like two and be called ambiguous.
            for (auto* b : o->get_components<Button>())
                if (std::any_of(b->on_click.begin(), b->on_click.end(),
                                [&](const Binding& x) { return x.matches(t, arg); }))
                    bound.push_back(b);
        }
        for (auto* b : bound)
            if (b->active_and_enabled()) pressable.push_back(b);
        if (pressable.size() > 1) {
            why = "more than one button calls " + t;
            return nullptr;
        }
        // A pressable button wins, else the first bound one. With three buttons bound to a call
        // and one of them enabled, that one is returned; with none enabled, the first of the
        // three.
        Button* b = !pressable.empty() ? pressable[0] : (!bound.empty() ? bound[0] : nullptr);
        if (!b) why = "no button calls " + t + (arg ? " with " + *arg : "");
        return b;
    }
    // A path, or a name without a dot, picks the object directly. The argument plays no part here,
    // since it only tells apart buttons that are bound to the same call.
    SceneObject* o = find_script_target(t, why);
    if (!o) return nullptr;
    Button* b = o->get_component<Button>();
    if (!b) why = t + " is not a button";
    return b;
}

InputField* field_for(const std::string& t, std::string& why) {
    // The part before the last dot must be a registered class. Otherwise the dot is taken as part
    // of an object's name and the target goes to the plain lookup below.
    if (names_a_call(t) && registry::find(t.substr(0, t.rfind('.')))) {
        // Class.Operation bound to an input field, or Class.field referring to one.
        InputField* field = nullptr;
        // Looks through the bindings of the fields in the scene, inactive ones included. When
        // several match, the last one visited is used.
        for (auto& o : engine().objects()) {
            if (o->destroy_requested()) continue;
            for (auto* f : o->get_components<InputField>()) {
                for (auto& b : f->on_value_changed)
                    if (b.matches(t, nullptr)) field = f;
                for (auto& b : f->on_end_edit)
                    if (b.matches(t, nullptr)) field = f;
            }
        }
        // No binding matched, so the target is tried as a setting that refers to an object.
        // Whatever reason that lookup gives is replaced by the broader message on the next line.
        if (!field)
            if (SceneObject* o = find_script_target(t, why)) field = o->get_component<InputField>();
        if (!field) why = "no input field for " + t;
        return field;
    }
    SceneObject* o = find_script_target(t, why);
    if (!o) return nullptr;
    auto* f = o->get_component<InputField>();
    if (!f) why = t + " is not an input field";
    return f;
}

// A condition wait-until waits for; `found` says what is there instead.
using Condition = std::function<bool(std::string& found)>;

// Like the other condition makers, captures its values by copy, because the condition is asked
// again on later frames, long after the parsed words are gone.
Condition scene_is(int want) {
    return [want](std::string& found) {
        found = "scene " + std::to_string(engine().active_scene_index());
        return engine().active_scene_index() == want;
    };
}

Condition log_has(std::string text) {
    return [text](std::string& found) {
        found = "no such line";
        return logsink::contains(text);
    };
}

// A file that another process makes: a test's shell hands a step to the game this way.
Condition file_exists(std::string path) {
    return [path](std::string& found) {
        // With an error_code, exists reports trouble such as an unreadable folder as false instead
        // of throwing out of the frame loop.
        std::error_code ec;
        bool there = std::filesystem::exists(path, ec);
        found = there ? "it" : "no such file";
        return there;
    };
}

Condition text_is(std::string target, std::string want) {
    return [target, want](std::string& found) {
        std::string why;
        SceneObject* o = find_script_target(target, why);
        // A missing target only means "not yet": the wait goes on, so a script can wait for an
        // object that a later scene brings. The reason is kept in found and shown if time runs
        // out.
        if (!o) {
            found = why;
            return false;
        }
        auto* t = o->get_component<TextLabel>();
        if (!t) {
            found = target + " is not a text label";
            return false;
        }
        found = quote(t->text);
        return t->text == want;
    };
}

Condition is_active(std::string target) {
    return [target](std::string& found) {
        std::string why;
        SceneObject* o = find_script_target(target, why);
        if (!o) {
            found = why;
            return false;
        }
        found = o->active_in_hierarchy() ? "active" : "inactive";
        return o->active_in_hierarchy();
    };
}

// ------------------------------------------------------------------ the commands
// Each reads its words when the script is parsed and hands back what its line does.

ScriptAction cmd_wait(const Args& a) {
    double seconds = a.number(0, 0, kMaxSeconds, "seconds");
    return [seconds](ScriptRunner& r, const ScriptLine&) {
        // The countdown starts from a fresh copy of seconds each time the line runs. With "wait
        // 0.5" and frames of 0.25 s, the next frame leaves 0.25 and the one after leaves 0, which
        // ends the wait.
        return r.wait_for([left = seconds](float dt) mutable {
            left -= dt;
            // The small margin absorbs rounding left by repeated subtraction, which could
            // otherwise cost one more frame.
            return left <= 1e-9;
        });
    };
}

ScriptAction cmd_frames(const Args& a) {
    long long n = a.integer(0, 0, kMaxFrames, "a whole number");
    return [n](ScriptRunner& r, const ScriptLine&) {
        // Zero must be handled apart: wait_for would hold the script until the next frame at
        // least. For "frames 3" the count goes 2, 1, 0 over the next three frames, and the
        // following line runs on the third.
        if (n == 0) return ScriptStep::Next;
        return r.wait_for([left = n](float) mutable { return --left <= 0; });
    };
}

// A touch at the button's centre, through the same hit test as a finger: a covered button
// reports what covers it.
ScriptAction cmd_click(const Args& a) {
    std::string target = a[0];
    std::optional<std::string> arg;
    if (a.size() > 1) arg = a[1];
    return [target, arg](ScriptRunner& r, const ScriptLine& l) {
        std::string why;
        Button* button = button_for(target, arg ? &*arg : nullptr, why);
        if (!button) return r.fail(l, why);
        // The checks go from the general to the particular, so the message names the first real
        // obstacle: inactive, not pressable, off screen, then covered. The button is looked up
        // anew on each run and not held between frames.
        if (!button->object().active_in_hierarchy()) return r.fail(l, target + " is inactive");
        if (!button->enabled() || !button->interactable)
            return r.fail(l, target + " cannot be pressed (disabled or not interactable)");
        Vec2 ws = ui::screen_size();
        PixelRect rect = ui::rect_of(button->object(), ws.x, ws.y);
        Vec2 centre{rect.x + rect.w / 2, rect.y + rect.h / 2};
        std::string at = " at " + format_number(centre.x) + ", " + format_number(centre.y);
        if (!PixelRect{0, 0, ws.x, ws.y}.contains(centre.x, centre.y)) return r.fail(l, target + " is off screen" + at);
        // The topmost object at the centre must be the button's own object. Another object there
        // is reported as covering it, and null means that nothing at that point takes a touch.
        const SceneObject* top = ui::object_at(centre.x, centre.y, ws.x, ws.y);
        if (top != &button->object())
            return r.fail(l, target + (top ? " is covered by " + top->path() : " takes no touch") + at);
        input::pointers().down(input::kScriptPointer, centre);
        // Down and up happen at the same point within one action, so no frame passes between them.
        // A false result from up is reported as a failed press, which cmd_tap does not do.
        if (!input::pointers().up(input::kScriptPointer, centre))
            return r.fail(l, target + " cannot be pressed (disabled or not interactable)");
        return ScriptStep::Next;
    };
}

ScriptAction cmd_tap(const Args& a) {
    // Braces evaluate their items from left to right, so a wrong column is reported before a wrong
    // row. Only the broad limit can be checked here; the window's size is asked when the line
    // runs.
    Vec2 p{float(a.number(0, 0, kMaxPixel, "a pixel column")), float(a.number(1, 0, kMaxPixel, "a pixel row"))};
    return [p](ScriptRunner& r, const ScriptLine& l) {
        Vec2 ws = ui::screen_size();
        if (!PixelRect{0, 0, ws.x, ws.y}.contains(p.x, p.y))
            return r.fail(l, "tap " + format_number(p.x) + " " + format_number(p.y) + " is outside the " +
                                 format_number(ws.x) + "x" + format_number(ws.y) + " window");
        input::pointers().down(input::kScriptPointer, p);
        // The result is ignored on purpose: a tap may land where there is nothing to press and
        // still counts as done.
        input::pointers().up(input::kScriptPointer, p);
        return ScriptStep::Next;
    };
}

ScriptAction cmd_type(const Args& a) {
    std::string target = a[0], text = a[1];
    return [target, text](ScriptRunner& r, const ScriptLine& l) {
        std::string why;
        InputField* field = field_for(target, why);
        if (!field) return r.fail(l, why);
        if (!field->active_and_enabled()) return r.fail(l, target + " is inactive");
        // Focus, then the text, then the end of the edit: the order in which a player goes through
        // a field.
        field->focused = true;
        field->set_text(text);
        field->end_edit();
        return ScriptStep::Next;
    };
}

ScriptAction cmd_axis(const Args& a) {
    std::string name = a[0];
    float value = float(a.number(1, -1, 1, "a number"));
    // Sets the value and goes straight on without a wait. A script needs a wait or frames line
    // after it for the game to run frames with that value.
    return [name, value](ScriptRunner&, const ScriptLine&) {
        input::set_override(name, value);
        return ScriptStep::Next;
    };
}

ScriptAction cmd_expect_text(const Args& a) {
    std::string target = a[0], want = a[1];
    // Compares once, at the moment the line runs, and the whole text must match. For a text that
    // appears later, "wait-until text" is the command to use.
    return [target, want](ScriptRunner& r, const ScriptLine& l) {
        std::string why;
        SceneObject* o = find_script_target(target, why);
        if (!o) return r.fail(l, why);
        std::string have;
        if (auto* t = o->get_component<TextLabel>()) have = t->text;
        else if (auto* f = o->get_component<InputField>()) have = f->text;
        else return r.fail(l, target + " is not a text label");
        if (have != want) return r.fail(l, "expected text " + quote(want) + " in " + target + ", found " + quote(have));
        return ScriptStep::Next;
    };
}

ScriptAction cmd_expect_active(const Args& a) {
    std::string target = a[0];
    // choice returns a position, so with "no" first and "yes" second, 1 means yes. Swapping the
    // two would turn the test around.
    bool want = a.choice(1, {"no", "yes"}) == 1;
    return [target, want](ScriptRunner& r, const ScriptLine& l) {
        std::string why;
        SceneObject* o = find_script_target(target, why);
        if (!o) return r.fail(l, why);
        if (o->active_in_hierarchy() != want)
            return r.fail(l, "expected " + target + " to be " + (want ? "active" : "inactive") + ", found it " +
                                 (want ? "inactive" : "active"));
        return ScriptStep::Next;
    };
}

ScriptAction cmd_expect_scene(const Args& a) {
    int want = int(a.integer(0, 0, kMaxScene, "a scene number"));
    return [want](ScriptRunner& r, const ScriptLine& l) {
        int have = engine().active_scene_index();
        if (have != want)
            return r.fail(l, "expected scene " + std::to_string(want) + ", found scene " + std::to_string(have));
        return ScriptStep::Next;
    };
}

ScriptAction cmd_expect_log(const Args& a) {
    std::string text = a[0];
    return [text](ScriptRunner& r, const ScriptLine& l) {
        if (!logsink::contains(text))
            return r.fail(l, "expected a log line containing " + quote(text) + ", found none");
        return ScriptStep::Next;
    };
}

ScriptAction cmd_set_pref(const Args& a) {
    bool is_int = a.choice(0, {"int", "text"}) == 0;
    std::string key = a[1], text = a[2];
    // Read while parsing, so "set-pref int KEY abc" is refused before the script starts. For text
    // the value stays 0 and is not used.
    int32_t value = is_int ? int32_t(a.integer(2, INT32_MIN, INT32_MAX, "a whole number")) : 0;
    return [is_int, key, text, value](ScriptRunner& r, const ScriptLine& l) {
        bool ok = is_int ? prefs().set_int(key, value) : prefs().set_text(key, text);
        if (!ok) return r.fail(l, "cannot save pref " + key);
        return ScriptStep::Next;
    };
}

ScriptAction cmd_expect_pref(const Args& a) {
    bool is_int = a.choice(0, {"int", "text"}) == 0;
    std::string key = a[1], want = a[2];
    int32_t want_int = is_int ? int32_t(a.integer(2, INT32_MIN, INT32_MAX, "a whole number")) : 0;
    return [is_int, key, want, want_int](ScriptRunner& r, const ScriptLine& l) {
        PreferenceStore& p = prefs();
        // Asked first because get_int is given 0 as its fallback: without this, a missing key
        // would pass "expect-pref int KEY 0".
        if (!p.has(key)) return r.fail(l, "expected pref " + key + " = " + want + ", found no such key");
        std::string have = is_int ? std::to_string(p.get_int(key, 0)) : p.get_text(key, "");
        // Numbers are compared as numbers, so "+5" or "005" in the script matches a stored 5. Text
        // has to be equal character by character.
        bool same = is_int ? p.get_int(key, 0) == want_int : have == want;
        if (!same) return r.fail(l, "expected pref " + key + " = " + quote(want) + ", found " + quote(have));
        return ScriptStep::Next;
    };
}

ScriptAction cmd_print_pref(const Args& a) {
    bool is_int = a.choice(0, {"int", "text"}) == 0;
    std::string key = a[1];
    return [is_int, key](ScriptRunner&, const ScriptLine&) {
        PreferenceStore& p = prefs();
        // A missing key is printed as such and does not fail the script, unlike in expect-pref.
        if (!p.has(key)) print_line(key + ": (not set)");
        else print_line(key + ": " + (is_int ? std::to_string(p.get_int(key, 0)) : p.get_text(key, "")));
        return ScriptStep::Next;
    };
}

ScriptAction cmd_wait_until(const Args& a) {
    size_t kind = a.choice(0, {"scene", "log", "text", "active", "file"});
    size_t n = kind == 2 ? 3 : 2;  // words of the condition
    // The table only guarantees two words, while "text" needs three: "wait-until text Score" has
    // two and stops here, before a[2] would be read.
    if (a.size() < n) throw ArgError("missing words after wait-until " + a[0]);
    Condition cond;
    std::string what;
    switch (kind) {
    case 0: {
        int scene = int(a.integer(1, 0, kMaxScene, "a scene number"));
        cond = scene_is(scene);
        what = "scene " + std::to_string(scene);
        break;
    }
    case 1:
        cond = log_has(a[1]);
        what = "log " + quote(a[1]);
        break;
    case 2:
        cond = text_is(a[1], a[2]);
        what = "text " + a[1] + " " + quote(a[2]);
        break;
    case 3:
        cond = is_active(a[1]);
        what = "active " + a[1];
        break;
    default:
        cond = file_exists(a[1]);
        what = "file " + a[1];
        break;
    }
    double timeout = kDefaultTimeout;
    // The condition may be followed by exactly two more words. In "wait-until scene 2 timeout 5",
    // n is 2 and size 4, so a[2] must be "timeout" and a[3] is read as 5. Two other words, or just
    // one, end in the error below.
    if (a.size() == n + 2 && a[n] == "timeout") timeout = a.number(n + 1, 0, kMaxSeconds, "a timeout in seconds");
    else if (a.size() != n) throw ArgError("unexpected words after the condition");
    return [cond, what, timeout](ScriptRunner& r, const ScriptLine& l) {
        std::string found;
        // Tried at once, so a condition that already holds costs no frame.
        if (cond(found)) return ScriptStep::Next;
        // r and l are captured by reference: l is an element of the runner's own lines_. The
        // runner must therefore not be moved, nor its lines changed, while a wait is pending.
        return r.wait_for([&r, &l, cond, what, left = timeout](float dt) mutable {
            std::string found;
            // Asked before time is taken off, so a condition that comes true on the very frame the
            // time runs out still passes. Even "timeout 0" gets this second try on the next frame.
            if (cond(found)) return true;
            left -= dt;
            if (left <= 0) {
                r.fail(l, "timed out waiting for " + what + "; found " + found);
                // True ends the wait, though it failed: fail has already set done_, and
                // begin_frame checks that before going to the next line.
                return true;
            }
            return false;
        });
    };
}

ScriptAction cmd_screenshot(const Args& a) {
    std::string file = a[0];
    return [file](ScriptRunner& r, const ScriptLine& l) {
        std::filesystem::path p(file);
        // A relative name goes under the screenshot folder; an absolute path is kept as given.
        // With no folder set, a relative name stays relative to the working directory.
        if (p.is_relative() && !r.screenshot_dir().empty()) p = std::filesystem::path(r.screenshot_dir()) / p;
        // The folder is made where the file is written, which reports what stands in the way.
        std::string err = r.screenshot ? r.screenshot(p.string()) : std::string("no renderer");
        // With optional screenshots the problem is logged and the script goes on; otherwise the
        // same error ends the run with a failure.
        if (!err.empty() && r.screenshots_optional) {
            log_error("script:{}: screenshot {} not written: {}; going on", l.number, file, err);
            return ScriptStep::Next;
        }
        if (!err.empty()) return r.fail(l, "screenshot " + file + ": " + err);
        log_info("Screenshot written: {}", p.string());
        return ScriptStep::Next;
    };
}

ScriptAction cmd_print(const Args& a) {
    std::string line;
    // Words are joined by single spaces, so wider gaps survive only inside quotes. With no words
    // it prints an empty line.
    for (size_t i = 0; i < a.size(); ++i) line += (i ? " " : "") + a[i];
    return [line](ScriptRunner&, const ScriptLine&) {
        print_line(line);
        return ScriptStep::Next;
    };
}

ScriptAction cmd_print_text(const Args& a) {
    std::string target = a[0];
    return [target](ScriptRunner& r, const ScriptLine& l) {
        std::string why;
        SceneObject* o = find_script_target(target, why);
        if (!o) return r.fail(l, why);
        auto* t = o->get_component<TextLabel>();
        if (!t) return r.fail(l, target + " is not a text label");
        print_line(t->text);
        return ScriptStep::Next;
    };
}

// True for an object drawn on a screen canvas (a widget), whose place is a screen rectangle.
bool on_screen_canvas(const SceneObject& o) {
    // Starts at the object itself and climbs towards the root. The nearest canvas decides, so an
    // outer one is not asked.
    for (const SceneObject* p = &o; p; p = p->parent())
        if (auto* c = p->get_component<Canvas>()) return c->mode == Canvas::Screen;
    return false;
}

// Where a thing is, for harnesses that touch the screen or follow a tank. A widget: its
// rectangle in window pixels; an on-screen stick: the square its knob travels in, centred on
// the base. Anything else: its world position and heading (degrees from +z towards +x).
ScriptAction cmd_print_place(const Args& a) {
    std::string target = a[0];
    return [target](ScriptRunner& r, const ScriptLine& l) {
        std::string why;
        SceneObject* o = find_script_target(target, why);
        if (!o) return r.fail(l, why);
        Vec2 ws = ui::screen_size();
        char buf[160];
        // The stick is tried before the canvas test, because its area comes from its own layout
        // and not from the object's rectangle. With centre 200, 500 and radius 80 it prints
        // "screen 120.0 420.0 160.0 160.0".
        if (auto* stick = o->get_component<VirtualJoystick>()) {
            input::StickLayout s = stick->layout_for(ws.x, ws.y);
            std::snprintf(buf, sizeof buf, "screen %.1f %.1f %.1f %.1f", s.centre.x - s.radius, s.centre.y - s.radius,
                          2 * s.radius, 2 * s.radius);
        } else if (on_screen_canvas(*o)) {
            PixelRect rc = ui::rect_of(*o, ws.x, ws.y);
            std::snprintf(buf, sizeof buf, "screen %.1f %.1f %.1f %.1f", rc.x, rc.y, rc.w, rc.h);
        } else {
            Vec3 p = o->position(), f = o->forward();
            // x comes first in atan2, so the angle starts at +z: facing +z gives 0, +x gives 90
            // and -x gives -90. Results stay within -180 to 180.
            double yaw = std::atan2(double(f.x), double(f.z)) * 180.0 / 3.14159265358979323846;
            std::snprintf(buf, sizeof buf, "world %.3f %.3f %.3f yaw %.1f", p.x, p.y, p.z, yaw);
        }
        print_line(target + ": " + buf);
        return ScriptStep::Next;
    };
}

// "if active TARGET yes|no" runs the lines up to its "end" only when TARGET is (or is not)
// active; otherwise the script goes on after the "end". The pair is matched when the script is
// read (parse_script), which fills in where the "end" is.
struct IfBlock {
    // Position of the "end" in the parsed list, not its line number in the script, since blank and
    // comment lines are not in the list.
    size_t end_index = 0;
};

// The block is shared with parse_script because this action is made before the matching "end" has
// been read. The index is looked at only when the line runs, by which time it is filled in.
ScriptAction cmd_if(const Args& a, std::shared_ptr<IfBlock> block) {
    // Called only for its check: a word other than "active" throws, and the returned position is
    // not needed.
    a.choice(0, {"active"});
    std::string target = a[1];
    bool want = a.choice(2, {"no", "yes"}) == 1;
    return [target, want, block](ScriptRunner& r, const ScriptLine& l) {
        std::string why;
        SceneObject* o = find_script_target(target, why);
        // A target that cannot be found fails the script; it does not count as inactive.
        if (!o) return r.fail(l, why);
        if (o->active_in_hierarchy() == want) return ScriptStep::Next;
        return r.skip_to(block->end_index);
    };
}

// Does nothing when run. Its line is there to mark where a skipped "if" goes on.
ScriptAction cmd_end(const Args&) {
    return [](ScriptRunner&, const ScriptLine&) { return ScriptStep::Next; };
}

ScriptAction cmd_quit(const Args&) {
    return [](ScriptRunner& r, const ScriptLine&) { return r.quit(); };
}

// One row per command. The word counts leave out the command's name, and parse_script checks them
// before bind is called, so bind may read min_words words without asking.
struct Command {
    const char* name;
    const char* usage;  // the words after the name
    size_t min_words, max_words;
    ScriptAction (*bind)(const Args&);
};

// The largest size_t, so the "too many words" test can never be true for a command that has it as
// its maximum.
constexpr size_t kAny = SIZE_MAX;

// A new command needs a row here and a function that makes its action. A null bind works only for
// "if", which parse_script handles before it would call bind.
const Command kCommands[] = {
    {"wait", "SECONDS", 1, 1, cmd_wait},
    {"frames", "N", 1, 1, cmd_frames},
    {"click", "TARGET [ARG]", 1, 2, cmd_click},
    {"tap", "X Y", 2, 2, cmd_tap},
    {"type", "TARGET \"TEXT\"", 2, 2, cmd_type},
    {"axis", "NAME VALUE", 2, 2, cmd_axis},
    {"expect-text", "TARGET \"TEXT\"", 2, 2, cmd_expect_text},
    {"expect-active", "TARGET yes|no", 2, 2, cmd_expect_active},
    {"expect-scene", "N", 1, 1, cmd_expect_scene},
    {"expect-pref", "int|text KEY VALUE", 3, 3, cmd_expect_pref},
    {"expect-log", "\"TEXT\"", 1, 1, cmd_expect_log},
    {"set-pref", "int|text KEY VALUE", 3, 3, cmd_set_pref},
    {"wait-until", "scene N|log \"TEXT\"|text TARGET \"TEXT\"|active TARGET|file PATH [timeout S]", 2, 5,
     cmd_wait_until},
    {"screenshot", "FILE", 1, 1, cmd_screenshot},
    {"print", "\"TEXT\"", 0, kAny, cmd_print},
    {"print-text", "TARGET", 1, 1, cmd_print_text},
    {"print-pref", "int|text KEY", 2, 2, cmd_print_pref},
    {"print-place", "TARGET", 1, 1, cmd_print_place},
    {"if", "active TARGET yes|no", 3, 3, nullptr},  // bound by parse_script with its "end"
    {"end", "", 0, 0, cmd_end},
    {"quit", "", 0, 0, cmd_quit},
};

const Command* find_command(const std::string& name) {
    for (const Command& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// Being noreturn, it tells the compiler that code after a failed check, such as the use of cmd
// after a null test, is not reached.
[[noreturn]] void parse_error(int line, const std::string& why) {
    throw std::runtime_error("script:" + std::to_string(line) + ": " + why);
}

}  // namespace

std::vector<ScriptLine> parse_script(const std::string& src) {
    std::vector<ScriptLine> out;
    int number = 0;
    size_t pos = 0;
    // Used as a stack, so blocks can be nested: an "end" closes the "if" opened last.
    std::vector<std::pair<std::shared_ptr<IfBlock>, int>> open_ifs;  // with their line numbers
    // pos may equal the size, so a last line without a newline is still read, as is the empty rest
    // after a final newline. Both breaks below test whether end reached the size and finish the
    // loop there.
    while (pos <= src.size()) {
        size_t end = src.find('\n', pos);
        if (end == std::string::npos) end = src.size();
        std::string line = src.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        // Lets scripts with Windows line endings parse: the carriage return would otherwise stick
        // to the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ScriptLine sl;
        sl.number = number;
        sl.text = line;
        size_t i = 0;
        while (i < line.size()) {
            char c = line[i];
            if (c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            // A "#" starts a comment only where a word could begin: in "a#b" it stays part of the
            // word, and inside quotes it is plain text.
            if (c == '#') break;
            std::string w;
            if (c == '"') {
                ++i;
                bool closed = false;
                while (i < line.size()) {
                    // Only an escaped quote and an escaped backslash are special. Before other
                    // characters the backslash stays, so \n within quotes remains two characters.
                    if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                        w += line[i + 1];
                        i += 2;
                    } else if (line[i] == '"') {
                        closed = true;
                        ++i;
                        break;
                    } else {
                        w += line[i++];
                    }
                }
                // Quoted text must close on its own line; the next line is not read to look for
                // the end.
                if (!closed) parse_error(number, "unterminated text");
            } else {
                while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
            }
            // Outside both branches, so "" gives an empty word that still counts. That is how a
            // script expects or types an empty text.
            sl.words.push_back(w);
        }
        if (sl.words.empty()) {
            if (end == src.size()) break;
            continue;
        }
        const Command* cmd = find_command(sl.words[0]);
        if (!cmd) parse_error(number, "unknown command \"" + sl.words[0] + "\"");
        size_t n = sl.words.size() - 1;
        if (n < cmd->min_words || n > cmd->max_words)
            parse_error(number, std::string("usage: ") + cmd->name + (*cmd->usage ? " " : "") + cmd->usage);
        // Only ArgError is caught here, to add the line number.
        try {
            if (sl.words[0] == "if") {
                auto block = std::make_shared<IfBlock>();
                open_ifs.push_back({block, number});
                sl.action = cmd_if(Args(cmd->name, sl.words), block);
            } else {
                sl.action = cmd->bind(Args(cmd->name, sl.words));
            }
        } catch (const ArgError& e) { parse_error(number, e.what()); }
        if (sl.words[0] == "end") {
            if (open_ifs.empty()) parse_error(number, "\"end\" without an \"if\"");
            // Taken before the push below, so it is the index this "end" is about to get. For the
            // lines if, click, end, quit it is 2; a skip sets the index to 2, the loop adds one,
            // and quit runs next.
            open_ifs.back().first->end_index = out.size();
            open_ifs.pop_back();
        }
        out.push_back(std::move(sl));
        if (end == src.size()) break;
    }
    // Reports the innermost block still open, by the line of its "if".
    if (!open_ifs.empty()) parse_error(open_ifs.back().second, "\"if\" without an \"end\"");
    return out;
}

// Tries a path, then Class.field, then a plain object name. When it returns null it has filled in
// why, so callers can pass that straight to fail.
SceneObject* find_script_target(const std::string& target, std::string& why) {
    if (target.empty()) {
        why = "an empty target";
        return nullptr;
    }
    if (target[0] == '/') {
        SceneObject* o = engine().find_path(target);
        if (!o) why = "no object at " + target;
        return o;
    }
    // Split at the last dot, so "A.B.c" means field c of class A.B. A target with a slash further
    // on skips this and is looked up as a name.
    auto dot = target.rfind('.');
    if (dot != std::string::npos && target.find('/') == std::string::npos) {
        // Class.field or Class.field[i]
        std::string cls = target.substr(0, dot);
        std::string field = target.substr(dot + 1);
        int index = 0;
        if (auto br = field.find('['); br != std::string::npos && field.back() == ']') {
            // For "slots[2]" the bracket is at 5 and the length is 8, so 8 - 5 - 2 leaves the one
            // character "2". Empty brackets give an empty word, which read_int refuses.
            auto n = read_int(field.substr(br + 1, field.size() - br - 2), 0, kMaxIndex);
            if (!n) {
                why = "bad index in " + target + " (0 to " + std::to_string(kMaxIndex) + ")";
                return nullptr;
            }
            index = int(*n);
            field = field.substr(0, br);
        }
        const ComponentType* type = registry::find(cls);
        // A class that is not registered is no error: the lookup goes on to object names, so an
        // object whose name holds a dot can still be found.
        if (type) {
            const SettingInfo* s = type->find_setting(field);
            if (!s || !s->object_of) {
                why = cls + " has no reference setting \"" + field + "\"";
                return nullptr;
            }
            for (auto& o : engine().objects()) {
                if (o->destroy_requested()) continue;
                for (auto& c : o->components())
                    if (type->is_instance(*c) && !c->destroyed()) {
                        // The first live instance found settles the answer, even when its setting
                        // refers to nothing; later instances are not tried.
                        SceneObject* r = s->object_of(*c, index);
                        if (!r) why = target + " refers to nothing";
                        return r;
                    }
            }
            why = "no live " + cls + " in the scene";
            return nullptr;
        }
    }
    auto named = objects_named(target);
    // The name must be unique, with inactive objects counted too. Choosing one of several would
    // make a script depend on the order of objects.
    if (named.size() == 1) return named[0];
    why = named.empty() ? "no object named " + quote(target) : "more than one object named " + quote(target);
    return nullptr;
}

ScriptRunner::ScriptRunner(std::vector<ScriptLine> lines, std::string shot_dir)
    : lines_(std::move(lines)), shot_dir_(std::move(shot_dir)) {}

// app_main calls this before it loads the start scene, so preferences set at the top of a script
// are in place when that scene starts. It stops at the first other command, and begin_frame
// carries on from the same pc_. After a failure finished() is what the caller has to ask.
void ScriptRunner::run_prelude() {
    while (pc_ < lines_.size() && !done_ && lines_[pc_].words[0] == "set-pref") {
        if (lines_[pc_].action(*this, lines_[pc_]) == ScriptStep::Stop) return;
        ++pc_;
    }
}

// Returns Stop so that an action can write "return r.fail(...)". The message goes to both the log
// and standard error, and done_ keeps further lines from running in frames that may still follow.
ScriptStep ScriptRunner::fail(const ScriptLine& l, const std::string& why) {
    std::string msg = "script:" + std::to_string(l.number) + ": " + why;
    log_error("{}", msg);
    std::fprintf(stderr, "%s\n", msg.c_str());
    exit_code_ = 1;
    done_ = true;
    engine().quit();
    return ScriptStep::Stop;
}

ScriptStep ScriptRunner::quit() {
    // Leaves exit_code_ as it is; only fail changes it here.
    done_ = true;
    engine().quit();
    return ScriptStep::Stop;
}

ScriptStep ScriptRunner::skip_to(size_t index) {
    pc_ = index;  // the frame loop steps past it
    return ScriptStep::Next;
}

// Only stores the callback. pc_ stays on the waiting line, and begin_frame clears the callback
// once it returns true. There is room for one wait at a time.
ScriptStep ScriptRunner::wait_for(std::function<bool(float dt)> done) {
    waiting_ = std::move(done);
    return ScriptStep::Wait;
}

void ScriptRunner::begin_frame() {
    if (done_) return;
    float dt = engine().unscaled_delta_time();
    // At most 10000 steps in one frame, so a very long run of commands cannot hold the frame up
    // without limit. The rest goes on from pc_ in the next frame.
    for (int guard = 0; guard < 10000 && pc_ < lines_.size() && !done_; ++guard) {
        const ScriptLine& l = lines_[pc_];
        if (waiting_) {
            if (!waiting_(dt)) return;
            // Cleared before moving on, or the next line would be taken for one that is still
            // waiting and its action would not run.
            waiting_ = nullptr;
            if (done_) return;
            dt = 0;
            ++pc_;
            continue;
        }
        ScriptStep s = l.action(*this, l);
        if (s == ScriptStep::Stop) return;
        if (s == ScriptStep::Wait) return;  // the wait starts counting from the next frame
        ++pc_;
    }
    // Reaching the end of the script also quits the game, with or without a quit line. When the
    // step limit ended the loop, pc_ is still inside the list and the script goes on.
    if (pc_ >= lines_.size() && !done_) quit();
}
