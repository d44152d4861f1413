// libFuzzer target over the scene loader: scene and template files read, checked and built
// through the component registry, then loaded into an engine, whose creation steps run. A
// broken file must end as the loader's usual error (SceneLoadError); anything else thrown,
// and any crash, leak or undefined behaviour, is a fault.
//
// tests/shell/scene_fuzz.sh builds it with clang's fuzzer and sanitizers over the engine and
// the widgets; the CMake build also makes scene_fuzz_replay from it, with every component of
// the game, which runs the same entry over seed files and cut and damaged copies of them.
//
// The first input byte picks what the rest is:
//   0  a scene file, loaded into the engine
//   1  a template file, stored as "Fuzzed" and copied into a scene
//   2  a scene file, checked and built but not loaded
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/engine/scene_data.h"
#include "platform/engine/template.h"

namespace {

// A component with a setting of every kind the registry reads, ranges included.
class FuzzEverything : public Component {
public:
    int count = 0;
    float every = 1;
    float scale = 1;
    bool flag = false;
    std::string label;
    Vec2 size{0};
    Vec3 offset{0};
    Quat turn = identity_rotation();
    Color tint{};
    int mode = 0;
    Ref<SceneObject> target;
    Ref<FuzzEverything> peer;
    std::vector<Ref<SceneObject>> targets;
    Template spawn;
    std::vector<Template> spawns;
    std::vector<int> numbers;
    std::vector<Vec3> points;
    Bindings on_poke;

    void Poke() { ++pokes; }
    void PokeInt(int v) { pokes += v & 1; }
    void PokeFloat(float v) { pokes += v > 0; }
    void PokeText(const std::string& s) { pokes += int(s.size() & 1); }
    int pokes = 0;
};

std::filesystem::path g_assets;
std::filesystem::path g_more_assets;  // templates and sounds also offered to the files read (--assets-from)

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

Engine& engine_once() {
    static Engine* e = [] {
        logsink::set_echo(false);
        // Named after this process, so that what a killed run left can be told from a live one's.
        const auto tmp = std::filesystem::temp_directory_path();
        std::string tmpl = (tmp / ("tb-scenefuzz-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        const char* made = ::mkdtemp(tmpl.data());
        g_assets = made ? std::filesystem::path(made) : tmp / "scene_fuzz";
        write(g_assets / "scenes" / "scenes.json", R"({"scenes": []})");
        write(g_assets / "templates" / "Box.json",
              R"({"name": "Box", "scale": [2, 2, 2], "children": [{"name": "Lid"}]})");
        write(g_assets / "templates" / "Holder.json",
              R"({"name": "Holder", "children": [{"name": "Slot", "template": "Box"}],
                  "components": [{"type": "FuzzEverything", "target": "Slot/Lid", "spawn": "Box"}]})");
        for (const char* sub : {"templates", "sounds"})
            if (!g_more_assets.empty() && std::filesystem::is_directory(g_more_assets / sub))
                std::filesystem::copy(
                    g_more_assets / sub, g_assets / sub,
                    std::filesystem::copy_options::recursive | std::filesystem::copy_options::skip_existing);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_assets, ec);
        });
        EngineOptions o;
        o.fixed_dt = 1.0f / 60.0f;
        o.assets_dir = g_assets.string();
        return new Engine(o);  // one per process; it lives until the fuzzer exits
    }();
    return *e;
}

void run(uint8_t mode, const std::string& text) {
    Engine& e = engine_once();
    try {
        switch (mode % 3) {
        case 0: e.load_scene_json_now(parse_json_text(text, "fuzz.json"), "fuzz.json"); break;
        case 1: {
            Template t = Template::from_json("Fuzzed", parse_json_text(text, "Fuzzed.json"));
            e.load_scene_json_now(Json::parse(R"({"objects": [{"name": "Copy", "template": "Fuzzed"}]})"));
            e.instantiate(t, {1, 2, 3}, identity_rotation());
            break;
        }
        case 2: {
            SceneSpec compiled = compile_scene(parse_json_text(text, "fuzz.json"), "fuzz.json");
            std::vector<const ObjectSpec*> roots;
            for (auto& r : compiled.roots) roots.push_back(&r);
            std::vector<std::shared_ptr<SceneObject>> all;
            build_objects(roots, all);
            break;
        }
        }
    } catch (const SceneLoadError& err) {
        // The loader's usual error: what a broken file must come to.
        if (std::getenv("SCENE_FUZZ_VERBOSE")) std::fprintf(stderr, "%s\n", err.what());
    }
    logsink::clear();
}

}  // namespace

REGISTER_COMPONENT(FuzzEverything, type) {
    type.setting("count", &FuzzEverything::count, {0, 100, "items"})
        .setting("every", &FuzzEverything::every, {0.1, 60, "seconds"})
        .setting("scale", &FuzzEverything::scale)
        .setting("flag", &FuzzEverything::flag)
        .setting("label", &FuzzEverything::label)
        .setting("size", &FuzzEverything::size)
        .setting("offset", &FuzzEverything::offset)
        .setting("turn", &FuzzEverything::turn)
        .setting("tint", &FuzzEverything::tint)
        .setting_enum("mode", &FuzzEverything::mode, {{"off", 0}, {"on", 1}})
        .setting("target", &FuzzEverything::target)
        .setting("peer", &FuzzEverything::peer)
        .setting("targets", &FuzzEverything::targets)
        .setting("spawn", &FuzzEverything::spawn)
        .setting("spawns", &FuzzEverything::spawns)
        .setting("numbers", &FuzzEverything::numbers)
        .setting("points", &FuzzEverything::points)
        .setting("on_poke", &FuzzEverything::on_poke)
        .operation("Poke", &FuzzEverything::Poke)
        .operation("PokeInt", &FuzzEverything::PokeInt)
        .operation("PokeFloat", &FuzzEverything::PokeFloat)
        .operation("PokeText", &FuzzEverything::PokeText);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    run(data[0], std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}

#ifdef SCENE_FUZZ_REPLAY
// scene_fuzz_replay [--assets-from DIR] [--scene|--template] FILE_OR_DIR ...: runs each
// file (whose first byte is the mode, unless --scene or --template gives it), then copies of
// it cut at spaced lengths and with bytes changed, so that the loader meets partial and
// damaged files of every kind. The templates and sounds of DIR are there for the files read.
namespace {
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replay(const std::string& input) {
    if (input.empty()) return;
    auto feed = [](const std::string& s) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    feed(input);
    const size_t n = input.size();
    const size_t step = n / 48 + 1;
    for (size_t cut = 1; cut < n; cut += step) feed(input.substr(0, cut));
    // Damage that reads as other JSON: other digits, quotes, brackets, huge numbers.
    static const char* kSwaps[] = {"9", "\"", "]", "}", "-", "1e400", "1e39", "null", "[]", "{}"};
    uint32_t seed = 2166136261u;
    for (unsigned char c : input) seed = (seed ^ c) * 16777619u;
    for (int i = 0; i < 160; ++i) {
        seed = seed * 1664525u + 1013904223u;
        size_t at = 1 + seed % (n > 1 ? n - 1 : 1);
        std::string copy = input;
        copy.replace(at, 1 + (seed >> 24) % 3, kSwaps[(seed >> 8) % std::size(kSwaps)]);
        feed(copy);
    }
}
}  // namespace

int main(int argc, char** argv) {
    int files = 0;
    char mode = -1;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--assets-from") g_more_assets = argv[i + 1];
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--assets-from") {
            ++i;
            continue;
        }
        if (a == "--scene") {
            mode = 0;
            continue;
        }
        if (a == "--template") {
            mode = 1;
            continue;
        }
        std::vector<std::filesystem::path> paths;
        if (std::filesystem::is_directory(a)) {
            for (auto& e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file()) paths.push_back(e.path());
        } else {
            paths.push_back(a);
        }
        std::sort(paths.begin(), paths.end());
        for (auto& p : paths) {
            std::string body = read_all(p);
            replay(mode < 0 ? body : std::string(1, mode) + body);
            ++files;
        }
    }
    std::printf("scene_fuzz_replay: %d files and their damaged copies, no fault\n", files);
    return files > 0 ? 0 : 1;
}
#endif
