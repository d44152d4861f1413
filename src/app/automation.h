// Automation scripts: one command a line, '#' comments, texts in double quotes (with \").
// The runner is a system that runs commands between frames until one waits.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

class ScriptRunner;
struct ScriptLine;

// What a command's line does when it comes up: carry on, wait (ScriptRunner::wait_for), or
// stop the script (it failed or quit).
enum class ScriptStep { Next, Wait, Stop };
using ScriptAction = std::function<ScriptStep(ScriptRunner&, const ScriptLine&)>;

struct ScriptLine {
    int number = 0;
    std::vector<std::string> words;  // quotes removed
    std::string text;                // the line as written
    ScriptAction action;             // the command with its arguments read
};

// Splits a script into lines and reads each command's arguments (numbers with their
// bounds). Throws std::runtime_error("script:LINE: ...") on an unterminated quote, an
// unknown command, or arguments that do not fit it.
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

    // Writes a PNG of the window; returns an error (empty on success).
    std::function<std::string(const std::string& path)> screenshot;
    // A screenshot that cannot be written is logged and the script goes on (the demo);
    // otherwise the script fails at its line.
    bool screenshots_optional = false;

    // For the commands: ends the script with "script:LINE: why" and exit code 1.
    ScriptStep fail(const ScriptLine& l, const std::string& why);
    // Ends the script with exit code 0 and quits.
    ScriptStep quit();
    // The line waits until `done` (called once a frame with the unscaled frame time) says
    // so; `done` may fail the script instead.
    ScriptStep wait_for(std::function<bool(float dt)> done);
    // Goes on after the line at `index` (an "if" that does not hold skips to its "end").
    ScriptStep skip_to(size_t index);
    const std::string& screenshot_dir() const { return shot_dir_; }

private:
    std::vector<ScriptLine> lines_;
    size_t pc_ = 0;
    std::string shot_dir_;
    bool done_ = false;
    int exit_code_ = 0;
    std::function<bool(float dt)> waiting_;  // the line in progress, while it waits
};

// Finds what a script names: an object path ("/A/B"), a unique object name, or
// "Class.field" / "Class.field[i]" (the object a live component's setting refers to).
// Inactive objects are included. Returns null and sets `why` when not found.
SceneObject* find_script_target(const std::string& target, std::string& why);
