// Automation scripts: one command a line, '#' comments, texts in double quotes (with \").
// The runner is a system that runs commands between frames until one waits.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

struct ScriptLine {
    int number = 0;
    std::vector<std::string> words;  // quotes removed
    std::string text;                // the line as written
};

// Splits a script into lines of words. Throws std::runtime_error("script:LINE: ...") on an
// unterminated quote or an unknown command.
std::vector<ScriptLine> parse_script(const std::string& source);

class ScriptRunner : public EngineSystem {
public:
    ScriptRunner(std::vector<ScriptLine> lines, std::string screenshot_dir);
    const char* name() const override { return "automation"; }
    void begin_frame() override;

    // Runs the leading set-pref lines (before the start scene loads).
    void run_prelude();
    bool finished() const { return done_; }
    int exit_code() const { return exit_code_; }

    // Writes a PNG of the window; empty when nothing is drawn (headless).
    std::function<std::string(const std::string& path)> screenshot;

private:
    enum class Step { Next, Wait, Stop };
    Step run(const ScriptLine& l);
    void fail(const ScriptLine& l, const std::string& why);
    bool condition_met(const ScriptLine& l, size_t first_word, std::string& found);

    std::vector<ScriptLine> lines_;
    size_t pc_ = 0;
    std::string shot_dir_;
    bool done_ = false;
    int exit_code_ = 0;
    // the command in progress
    double wait_left_ = 0;
    long frames_left_ = -1;
    double timeout_left_ = -1;
    bool waiting_ = false;
};

// Finds what a script names: an object path ("/A/B"), a unique object name, or
// "Class.field" / "Class.field[i]" (the object a live component's setting refers to).
// Inactive objects are included. Returns null and sets `why` when not found.
SceneObject* find_script_target(const std::string& target, std::string& why);
