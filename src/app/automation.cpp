#include "app/automation.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "platform/engine/log.h"
#include "platform/input/input.h"
#include "platform/prefs/preference_store.h"
#include "platform/ui/widgets.h"

namespace {

const std::vector<std::string> kCommands{
    "wait", "frames", "click", "type", "axis", "expect-text", "expect-active", "expect-scene", "expect-pref",
    "expect-log", "set-pref", "wait-until", "screenshot", "quit", "print", "print-text", "print-pref"};

bool is_int(const std::string& s) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

bool is_number(const std::string& s) {
    try {
        size_t n = 0;
        std::stod(s, &n);
        return n == s.size();
    } catch (...) {
        return false;
    }
}

// All objects (inactive too) with this name.
std::vector<SceneObject*> objects_named(const std::string& name) {
    std::vector<SceneObject*> v;
    for (auto& o : engine().objects())
        if (!o->destroy_requested() && o->name == name) v.push_back(o.get());
    return v;
}

std::string quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::vector<ScriptLine> parse_script(const std::string& src) {
    std::vector<ScriptLine> out;
    int number = 0;
    size_t pos = 0;
    while (pos <= src.size()) {
        size_t end = src.find('\n', pos);
        if (end == std::string::npos) end = src.size();
        std::string line = src.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ScriptLine sl;
        sl.number = number;
        sl.text = line;
        size_t i = 0;
        while (i < line.size()) {
            char c = line[i];
            if (c == ' ' || c == '\t') { ++i; continue; }
            if (c == '#') break;
            std::string w;
            if (c == '"') {
                ++i;
                bool closed = false;
                while (i < line.size()) {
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
                if (!closed) throw std::runtime_error("script:" + std::to_string(number) + ": unterminated text");
            } else {
                while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
            }
            sl.words.push_back(w);
        }
        if (sl.words.empty()) continue;
        if (std::find(kCommands.begin(), kCommands.end(), sl.words[0]) == kCommands.end())
            throw std::runtime_error("script:" + std::to_string(number) + ": unknown command \"" + sl.words[0] + "\"");
        out.push_back(std::move(sl));
        if (end == src.size()) break;
    }
    return out;
}

SceneObject* find_script_target(const std::string& target, std::string& why) {
    if (target.empty()) { why = "an empty target"; return nullptr; }
    if (target[0] == '/') {
        SceneObject* o = engine().find_path(target);
        if (!o) why = "no object at " + target;
        return o;
    }
    auto dot = target.rfind('.');
    if (dot != std::string::npos && target.find('/') == std::string::npos) {
        // Class.field or Class.field[i]
        std::string cls = target.substr(0, dot);
        std::string field = target.substr(dot + 1);
        int index = 0;
        if (auto br = field.find('['); br != std::string::npos && field.back() == ']') {
            std::string n = field.substr(br + 1, field.size() - br - 2);
            if (!is_int(n)) { why = "bad index in " + target; return nullptr; }
            index = std::stoi(n);
            field = field.substr(0, br);
        }
        const ComponentType* type = registry::find(cls);
        if (type) {
            const SettingInfo* s = type->find_setting(field);
            if (!s || !s->object_of) { why = cls + " has no reference setting \"" + field + "\""; return nullptr; }
            for (auto& o : engine().objects()) {
                if (o->destroy_requested()) continue;
                for (auto& c : o->components())
                    if (type->is_instance(*c) && !c->destroyed()) {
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
    if (named.size() == 1) return named[0];
    why = named.empty() ? "no object named " + quote(target) : "more than one object named " + quote(target);
    return nullptr;
}

ScriptRunner::ScriptRunner(std::vector<ScriptLine> lines, std::string shot_dir)
    : lines_(std::move(lines)), shot_dir_(std::move(shot_dir)) {}

void ScriptRunner::run_prelude() {
    while (pc_ < lines_.size() && lines_[pc_].words[0] == "set-pref") {
        if (run(lines_[pc_]) == Step::Stop) return;
        ++pc_;
    }
}

void ScriptRunner::fail(const ScriptLine& l, const std::string& why) {
    std::string msg = "script:" + std::to_string(l.number) + ": " + why;
    log_error("{}", msg);
    std::fprintf(stderr, "%s\n", msg.c_str());
    exit_code_ = 1;
    done_ = true;
    engine().quit();
}

void ScriptRunner::begin_frame() {
    if (done_) return;
    float dt = engine().unscaled_delta_time();
    for (int guard = 0; guard < 10000 && pc_ < lines_.size() && !done_; ++guard) {
        const ScriptLine& l = lines_[pc_];
        if (waiting_) {
            const std::string& cmd = l.words[0];
            if (cmd == "wait") {
                wait_left_ -= dt;
                if (wait_left_ > 1e-9) return;
            } else if (cmd == "frames") {
                if (--frames_left_ > 0) return;
            } else if (cmd == "wait-until") {
                std::string found;
                if (!condition_met(l, 1, found)) {
                    timeout_left_ -= dt;
                    if (timeout_left_ <= 0) {
                        std::string what;
                        for (size_t i = 1; i < l.words.size() && l.words[i] != "timeout"; ++i)
                            what += (i > 1 ? " " : "") + (i >= 2 && (l.words[1] == "log" || (l.words[1] == "text" && i == 3)) ? quote(l.words[i]) : l.words[i]);
                        fail(l, "timed out waiting for " + what + "; found " + found);
                    }
                    return;
                }
            }
            waiting_ = false;
            dt = 0;
            ++pc_;
            continue;
        }
        Step s = run(l);
        if (s == Step::Stop) return;
        if (s == Step::Wait) {
            waiting_ = true;
            return;  // the wait starts counting from the next frame
        }
        ++pc_;
    }
    if (pc_ >= lines_.size() && !done_) {
        done_ = true;
        engine().quit();
    }
}

bool ScriptRunner::condition_met(const ScriptLine& l, size_t w, std::string& found) {
    const auto& a = l.words;
    const std::string& kind = a[w];
    if (kind == "scene") {
        found = "scene " + std::to_string(engine().active_scene_index());
        return engine().active_scene_index() == std::stoi(a[w + 1]);
    }
    if (kind == "log") {
        found = "no such line";
        return logsink::contains(a[w + 1]);
    }
    if (kind == "text") {
        std::string why;
        SceneObject* o = find_script_target(a[w + 1], why);
        if (!o) { found = why; return false; }
        auto* t = o->get_component<TextLabel>();
        if (!t) { found = a[w + 1] + " is not a text label"; return false; }
        found = quote(t->text);
        return t->text == a[w + 2];
    }
    if (kind == "active") {
        std::string why;
        SceneObject* o = find_script_target(a[w + 1], why);
        if (!o) { found = why; return false; }
        found = o->active_in_hierarchy() ? "active" : "inactive";
        return o->active_in_hierarchy();
    }
    found = "unknown condition";
    return false;
}

ScriptRunner::Step ScriptRunner::run(const ScriptLine& l) {
    const auto& a = l.words;
    const std::string& cmd = a[0];
    auto need = [&](size_t n, const char* usage) {
        if (a.size() < n) {
            fail(l, std::string("usage: ") + usage);
            return false;
        }
        return true;
    };
    auto target = [&](const std::string& t) -> SceneObject* {
        std::string why;
        SceneObject* o = find_script_target(t, why);
        if (!o) fail(l, why);
        return o;
    };

    if (cmd == "wait") {
        if (!need(2, "wait SECONDS") || !is_number(a[1])) { if (!done_) fail(l, "wait takes seconds"); return Step::Stop; }
        wait_left_ = std::stod(a[1]);
        return Step::Wait;
    }
    if (cmd == "frames") {
        if (!need(2, "frames N") || !is_int(a[1])) { if (!done_) fail(l, "frames takes a whole number"); return Step::Stop; }
        frames_left_ = std::stol(a[1]);
        return frames_left_ > 0 ? Step::Wait : Step::Next;
    }
    if (cmd == "click") {
        if (!need(2, "click TARGET [ARG]")) return Step::Stop;
        const std::string& t = a[1];
        const std::string* arg = a.size() > 2 ? &a[2] : nullptr;
        Button* button = nullptr;
        if (t[0] != '/' && t.find('.') != std::string::npos) {
            // Class.Operation: the button bound to that call. Of several, the one that can be
            // pressed; two that can be pressed are ambiguous.
            std::vector<Button*> bound;
            for (auto& o : engine().objects()) {
                if (o->destroy_requested()) continue;
                for (auto* b : o->get_components<Button>())
                    if (std::any_of(b->on_click.begin(), b->on_click.end(), [&](const Binding& x) { return x.matches(t, arg); }))
                        bound.push_back(b);
            }
            std::vector<Button*> pressable;
            for (auto* b : bound)
                if (b->active_and_enabled()) pressable.push_back(b);
            if (pressable.size() > 1) { fail(l, "more than one button calls " + t); return Step::Stop; }
            button = !pressable.empty() ? pressable[0] : (!bound.empty() ? bound[0] : nullptr);
            if (!button) { fail(l, "no button calls " + t + (arg ? " with " + *arg : "")); return Step::Stop; }
        } else {
            SceneObject* o = target(t);
            if (!o) return Step::Stop;
            button = o->get_component<Button>();
            if (!button) { fail(l, t + " is not a button"); return Step::Stop; }
        }
        if (!button->object().active_in_hierarchy()) { fail(l, t + " is inactive"); return Step::Stop; }
        if (!button->press()) { fail(l, t + " cannot be pressed (disabled or not interactable)"); return Step::Stop; }
        return Step::Next;
    }
    if (cmd == "type") {
        if (!need(3, "type TARGET \"TEXT\"")) return Step::Stop;
        InputField* field = nullptr;
        const std::string& t = a[1];
        if (t[0] != '/' && t.find('.') != std::string::npos && registry::find(t.substr(0, t.rfind('.')))) {
            std::string why;
            // Class.Operation bound to an input field, or Class.field referring to one.
            for (auto& o : engine().objects()) {
                if (o->destroy_requested()) continue;
                for (auto* f : o->get_components<InputField>()) {
                    for (auto& b : f->on_value_changed) if (b.matches(t, nullptr)) field = f;
                    for (auto& b : f->on_end_edit) if (b.matches(t, nullptr)) field = f;
                }
            }
            if (!field)
                if (SceneObject* o = find_script_target(t, why)) field = o->get_component<InputField>();
            if (!field) { fail(l, "no input field for " + t); return Step::Stop; }
        } else {
            SceneObject* o = target(t);
            if (!o) return Step::Stop;
            field = o->get_component<InputField>();
            if (!field) { fail(l, t + " is not an input field"); return Step::Stop; }
        }
        if (!field->active_and_enabled()) { fail(l, t + " is inactive"); return Step::Stop; }
        field->focused = true;
        field->set_text(a[2]);
        field->end_edit();
        return Step::Next;
    }
    if (cmd == "axis") {
        if (!need(3, "axis NAME VALUE") || !is_number(a[2])) { if (!done_) fail(l, "axis takes a number"); return Step::Stop; }
        input::set_override(a[1], std::stof(a[2]));
        return Step::Next;
    }
    if (cmd == "expect-text") {
        if (!need(3, "expect-text TARGET \"TEXT\"")) return Step::Stop;
        SceneObject* o = target(a[1]);
        if (!o) return Step::Stop;
        std::string have;
        if (auto* t = o->get_component<TextLabel>()) have = t->text;
        else if (auto* f = o->get_component<InputField>()) have = f->text;
        else { fail(l, a[1] + " is not a text label"); return Step::Stop; }
        if (have != a[2]) { fail(l, "expected text " + quote(a[2]) + " in " + a[1] + ", found " + quote(have)); return Step::Stop; }
        return Step::Next;
    }
    if (cmd == "expect-active") {
        if (!need(3, "expect-active TARGET yes|no")) return Step::Stop;
        SceneObject* o = target(a[1]);
        if (!o) return Step::Stop;
        bool want = a[2] == "yes";
        if (o->active_in_hierarchy() != want) {
            fail(l, "expected " + a[1] + " to be " + (want ? "active" : "inactive") + ", found it " + (want ? "inactive" : "active"));
            return Step::Stop;
        }
        return Step::Next;
    }
    if (cmd == "expect-scene") {
        if (!need(2, "expect-scene N") || !is_int(a[1])) { if (!done_) fail(l, "expect-scene takes a number"); return Step::Stop; }
        int have = engine().active_scene_index();
        if (have != std::stoi(a[1])) { fail(l, "expected scene " + a[1] + ", found scene " + std::to_string(have)); return Step::Stop; }
        return Step::Next;
    }
    if (cmd == "expect-pref" || cmd == "set-pref" || cmd == "print-pref") {
        bool print = cmd == "print-pref";
        if (!need(print ? 3 : 4, "expect-pref|set-pref int|text KEY VALUE")) return Step::Stop;
        bool is_int_pref = a[1] == "int";
        if (!is_int_pref && a[1] != "text") { fail(l, "expected int or text, found " + a[1]); return Step::Stop; }
        PreferenceStore& p = prefs();
        if (cmd == "set-pref") {
            if (is_int_pref) {
                if (!is_int(a[3])) { fail(l, "set-pref int takes a whole number"); return Step::Stop; }
                p.set_int(a[2], std::stoi(a[3]));
            } else {
                p.set_text(a[2], a[3]);
            }
            return Step::Next;
        }
        if (!p.has(a[2])) {
            if (print) { std::printf("%s: (not set)\n", a[2].c_str()); std::fflush(stdout); return Step::Next; }
            fail(l, "expected pref " + a[2] + " = " + a[3] + ", found no such key");
            return Step::Stop;
        }
        std::string have = is_int_pref ? std::to_string(p.get_int(a[2], 0)) : p.get_text(a[2], "");
        if (print) { std::printf("%s: %s\n", a[2].c_str(), have.c_str()); std::fflush(stdout); return Step::Next; }
        if (have != a[3]) { fail(l, "expected pref " + a[2] + " = " + quote(a[3]) + ", found " + quote(have)); return Step::Stop; }
        return Step::Next;
    }
    if (cmd == "expect-log") {
        if (!need(2, "expect-log \"TEXT\"")) return Step::Stop;
        if (!logsink::contains(a[1])) { fail(l, "expected a log line containing " + quote(a[1]) + ", found none"); return Step::Stop; }
        return Step::Next;
    }
    if (cmd == "wait-until") {
        if (a.size() < 3) { fail(l, "usage: wait-until scene N|log \"TEXT\"|text TARGET \"TEXT\"|active TARGET [timeout S]"); return Step::Stop; }
        size_t n = a[1] == "text" ? 4 : 3;
        if (a.size() < n) { fail(l, "missing words after wait-until " + a[1]); return Step::Stop; }
        timeout_left_ = 10.0;
        if (a.size() >= n + 2 && a[n] == "timeout" && is_number(a[n + 1])) timeout_left_ = std::stod(a[n + 1]);
        else if (a.size() != n) { fail(l, "unexpected words after the condition"); return Step::Stop; }
        if (a[1] == "scene" && !is_int(a[2])) { fail(l, "wait-until scene takes a number"); return Step::Stop; }
        if (a[1] != "scene" && a[1] != "log" && a[1] != "text" && a[1] != "active") { fail(l, "unknown condition " + a[1]); return Step::Stop; }
        std::string found;
        return condition_met(l, 1, found) ? Step::Next : Step::Wait;
    }
    if (cmd == "screenshot") {
        if (!need(2, "screenshot FILE")) return Step::Stop;
        std::filesystem::path p(a[1]);
        if (p.is_relative() && !shot_dir_.empty()) p = std::filesystem::path(shot_dir_) / p;
        if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
        std::string err = screenshot ? screenshot(p.string()) : std::string("no renderer");
        if (!err.empty()) { fail(l, "screenshot " + a[1] + ": " + err); return Step::Stop; }
        log_info("Screenshot written: {}", p.string());
        return Step::Next;
    }
    if (cmd == "print") {
        for (size_t i = 1; i < a.size(); ++i) std::printf("%s%s", i > 1 ? " " : "", a[i].c_str());
        std::printf("\n");
        std::fflush(stdout);
        return Step::Next;
    }
    if (cmd == "print-text") {
        if (!need(2, "print-text TARGET")) return Step::Stop;
        SceneObject* o = target(a[1]);
        if (!o) return Step::Stop;
        auto* t = o->get_component<TextLabel>();
        if (!t) { fail(l, a[1] + " is not a text label"); return Step::Stop; }
        std::printf("%s\n", t->text.c_str());
        std::fflush(stdout);
        return Step::Next;
    }
    if (cmd == "quit") {
        done_ = true;
        engine().quit();
        return Step::Stop;
    }
    fail(l, "unknown command " + cmd);
    return Step::Stop;
}
