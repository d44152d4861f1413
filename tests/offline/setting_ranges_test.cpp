// Intervals, counts and sizes of the game's components are checked when a file is read: a
// value outside its range is the loader's usual error, naming the file, the JSON path, the
// value and the range; the game's own scenes and templates are all within theirs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/engine/registry.h"
#include "platform/engine/scene_data.h"
#include "platform/engine/template.h"

namespace {

// Wraps one component in the smallest scene that holds it, which is why the expected paths begin
// with /objects/0/components/0. The file name only labels the message; no such file is read. An
// empty result means the component was accepted, and any exception other than SceneLoadError goes
// through and fails the test.
std::string error_of(const std::string& component) {
    std::string scene = R"({"objects": [{"name": "A", "components": [)" + component + "]}]}";
    try {
        compile_scene(Json::parse(scene), "ranges.json");
    } catch (const SceneLoadError& e) { return e.what(); }
    return "";
}

TEST(SettingRanges, ValuesOutsideTheirRangeAreErrorsNamingFilePathAndRange) {
    struct Case {
        const char* component;
        const char* expect;
    };
    // Each expected text is only searched for within the message, so the first row pins the full
    // wording and later rows just the part that matters to them. 4294967297 is 2^32 + 1: cut to 32
    // bits it would become 1, an allowed nav_role, so this row proves that the value is checked
    // before it is narrowed.
    const Case cases[] = {
        {R"({"type": "EnemySpawner", "fulltime": 0})",
         "ranges.json: /objects/0/components/0/fulltime: 0 seconds is out of range: expected 0.1 to 3600 seconds"},
        {R"({"type": "Enemybulletrelease", "fulltime": -1})",
         "/objects/0/components/0/fulltime: -1 seconds is out of range"},
        {R"({"type": "playershoot", "fulltime": 0})",
         "fulltime: 0 seconds is out of range: expected 0.02 to 60 seconds"},
        {R"({"type": "playershoot", "totalBullets": 0})",
         "totalBullets: 0 shells is out of range: expected 1 to 1000 shells"},
        {R"({"type": "playershoot", "timeToReload": 1e6})", "timeToReload: 1e+06 seconds is out of range"},
        {R"({"type": "playershootNet", "totalBullets": 0})", "totalBullets: 0 shells is out of range"},
        {R"({"type": "playershoot_Net", "fulltime": 0})", "fulltime: 0 seconds is out of range"},
        {R"({"type": "LevelGenerator", "width": 100000})",
         "width: 100000 world units is out of range: expected 0 to 200 world units"},
        {R"({"type": "DisableTextGO", "c": -3})", "c: -3 seconds is out of range"},
        {R"({"type": "TextLabel", "font_size": 0})", "font_size: 0 pixels is out of range: expected 1 to 512 pixels"},
        {R"({"type": "InputField", "max_length": -1})", "max_length: -1 characters is out of range"},
        {R"({"type": "NetTransform", "send_rate": 0})", "send_rate: 0 updates per second is out of range"},
        {R"({"type": "BoxCollider", "nav_role": 4294967297})", "nav_role: expected 0, 1 or 2"},
        // The type is checked before the range.
        {R"({"type": "EnemySpawner", "fulltime": "often"})", "fulltime: expected a number, got a text"},
    };
    for (const auto& c : cases) {
        std::string what = error_of(c.component);
        EXPECT_NE(what.find(c.expect), std::string::npos) << c.component << "\n  gave: " << what;
    }
    // The ends of a range are inside it.
    EXPECT_EQ(error_of(R"({"type": "EnemySpawner", "fulltime": 0.1})"), "");
    EXPECT_EQ(error_of(R"({"type": "playershoot", "totalBullets": 1000})"), "");
}

TEST(SettingRanges, EveryFileOfTheGameIsWithinItsRanges) {
    namespace fs = std::filesystem;
    int files = 0;
    for (const char* sub : {"scenes", "templates"}) {
        for (const auto& f : fs::directory_iterator(fs::path(TB_SOURCE_DIR) / "assets" / sub)) {
            if (f.path().extension() != ".json" || f.path().filename() == "scenes.json") continue;
            SCOPED_TRACE(f.path().string());
            ++files;
            // Caught per file, so one bad file is reported under its own path and the remaining
            // ones are still checked.
            try {
                Json j = read_json_file(f.path().string());
                // Scenes are compiled from the parsed JSON, while templates are looked up by file
                // name without extension, so they pass through the game's own template loading.
                if (std::string(sub) == "scenes") compile_scene(j, f.path().string());
                else Template::find(f.path().stem().string());
            } catch (const SceneLoadError& e) { ADD_FAILURE() << e.what(); }
        }
    }
    // Without a minimum count, folders holding no matching files would let the test pass with
    // nothing checked.
    EXPECT_GT(files, 20);
}

}  // namespace
