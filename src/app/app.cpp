#include "app/app.h"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/automation.h"
#include "app/wiring.h"
#include "core/prefs_keys.h"
#include "offline/ScoreKeeperOffline.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/matchmaking/join_route.h"
#include "platform/matchmaking/matchmaking_client.h"
#include "platform/prefs/preference_store.h"
#include "platform/prefs/profile_lock.h"
#ifndef __EMSCRIPTEN__
#include "platform/relay/relay_secret.h"
#endif
#include "platform/render/render_system.h"

namespace {

std::string read_file(const std::string& path, bool& ok) {
    std::error_code ec;
    ok = false;
    // The error_code form reports trouble as false instead of throwing, so a missing path or a
    // folder leaves through here with ok still false.
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // An empty file counts as read: copying nothing sets the fail bit on ss, not on in, so the
    // caller gets empty text with ok true.
    ok = bool(in) && !in.bad();
    return ss.str();
}

// A number flag: the whole text is a finite number within [lo, hi]. CLI11's own range
// checks accept "nan" and print their limits with every digit.
CLI::Validator number_in(double lo, double hi, const char* unit) {
    // The limits are captured by value because the validator outlives this call. unit is kept as a
    // bare pointer, so it must point to text that lasts, such as a literal. An empty result means
    // the value is accepted.
    return CLI::Validator(
        [lo, hi, unit](std::string& text) -> std::string {
            const char* begin = text.c_str();
            char* end = nullptr;
            errno = 0;
            double v = std::strtod(begin, &end);
            // strtod stops at the first character it cannot use, so "0.5x" leaves end on the x and
            // is refused, and empty text leaves end at begin. It sets errno on overflow but does
            // not clear it on success, hence the reset above.
            bool whole = end != begin && *end == '\0' && errno != ERANGE;
            if (whole && std::isfinite(v) && v >= lo && v <= hi) return {};
            return fmt::format("expected {} from {:g} to {:g}, got \"{}\"", unit, lo, hi, text);
        },
        fmt::format("{:g}..{:g}", lo, hi));
}

// A whole-number flag within [lo, hi].
CLI::Validator whole_in(long long lo, long long hi, const char* unit) {
    return CLI::Validator(
        [lo, hi, unit](std::string& text) -> std::string {
            long long v = 0;
            // from_chars skips no spaces and takes no plus sign, and a number too large for long
            // long comes back as an error in ec. For "12x" it reads 12 but end stops short of the
            // text's end, so that is refused too.
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (ec == std::errc() && end == text.data() + text.size() && v >= lo && v <= hi) return {};
            return fmt::format("expected {} from {} to {}, got \"{}\"", unit, lo, hi, text);
        },
        fmt::format("{}..{}", lo, hi));
}

// Asked to stop (a room server ending its bots, a fleet stopping a server): the loop ends
// and everything closes as on Quit, so a player leaves on purpose and a room is dropped.
volatile std::sig_atomic_t g_stop_signal = 0;
void on_stop_signal(int) { g_stop_signal = 1; }

}  // namespace

int app_main(int argc, char** argv) {
    // Past a file size limit a write must fail and be reported, not end the process.
    std::signal(SIGXFSZ, SIG_IGN);
    AppOptions o;
    CLI::App cli{"Tank Battle"};
    cli.add_flag("--headless", o.headless,
                 "No window, no drawing, no audio device (chosen by itself when there is no display)");
    cli.add_flag("--offscreen", o.offscreen, "Draw without a display (offscreen GL), for screenshots");
    cli.add_option("--window-size", o.window_size, "Window size, WIDTHxHEIGHT")
        ->default_val("1280x720")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                int w = 0, h = 0;
                return parse_window_size(text, w, h) ? std::string()
                                                     : "expected " + kWindowSizeRule + ", got \"" + text + "\"";
            },
            "WIDTHxHEIGHT"));
    // A step longer than the engine's longest frame would be cut to it anyway.
    cli.add_option("--fixed-dt", o.fixed_dt, "Fixed seconds per frame (deterministic runs)")
        ->check(number_in(1e-4, 0.25, "seconds"));
    cli.add_option("--frame-rate", o.frame_rate,
                   "Hold the loop to this many frames a second (with --fixed-dt, game time then runs at "
                   "fixed-dt x rate times real time: several processes of a fast online test keep one pace)")
        ->check(number_in(1, 1000, "frames a second"));
    cli.add_option("--frames", o.frames, "Quit after this many frames")
        ->check(whole_in(0, 1'000'000'000'000LL, "frames"));
    cli.add_option("--seed", o.seed, "Seed of the shared random generator")->check(whole_in(0, UINT32_MAX, "a seed"));
    cli.add_option("--data-dir", o.data_dir, "Folder of the saved progress (default: $XDG_DATA_HOME/tankbattle)");
    cli.add_option("--scene", o.scene, "Start scene (build index)")
        ->default_val(0)
        ->check(whole_in(0, 10'000, "a build index"));
    cli.add_option("--script", o.script, "Run an automation script")->check(CLI::ExistingFile);
    cli.add_option("--log-file", o.log_file, "Also write the log to this file");
    cli.add_option("--ads", o.ads, "Fixed advert outcome: finish, skip, fail or never")
        ->check(CLI::IsMember({"finish", "skip", "fail", "never"}));
    cli.add_flag("--demo", o.demo, "Play by itself offscreen through one battle and write screenshots");
    cli.add_flag("--autopilot", o.autopilot, "A bot drives and fires the player's tank");
    cli.add_option("--screenshot-dir", o.screenshot_dir, "Folder for screenshots taken by scripts")->default_val("");
    cli.add_option("--assets", o.assets_dir, "Assets folder")->default_val(TB_ASSETS_DIR);
    cli.add_option("--matchmaker", o.matchmaker_url,
                   "Matchmaking service, http://HOST:PORT (started in this process when nothing answers there)")
        ->default_val(o.matchmaker_url)
        ->check([](const std::string& url) {
            ServiceAddress a;
            std::string why;
            return parse_service_url(url, a, why) ? std::string() : why;
        });
    cli.add_option("--net-bind", o.net_bind, "Address a hosted match listens on (0.0.0.0: every network)")
        ->default_val(o.net_bind)
        ->check(CLI::ValidIPV4);
    cli.add_option("--relay", o.relay,
                   "How a joined match reaches its host: auto (directly when it can, else through the room's "
                   "relay), always (through the relay) or never (directly only)")
        ->default_val(o.relay)
        ->check(CLI::IsMember({kRelayModeNames[0], kRelayModeNames[1], kRelayModeNames[2]}));
    // A dedicated room server and its bots.
    cli.add_flag("--serve", o.serve, "Run a room server: headless, no tank of its own, matches one after another");
    cli.add_option("--room", o.room_name, "Room server: the room's name")->default_val(o.room_name);
    cli.add_option("--size", o.room_size, "Room server: places in the room, all players'")
        ->default_val(o.room_size)
        ->check(whole_in(2, 16, "players"));
    cli.add_option("--bots", o.bots, "Room server: bots filling free places, fewer than --size")
        ->default_val(o.bots)
        ->check(whole_in(0, 15, "bots"));
    cli.add_option("--match-length", o.match_minutes, "Room server: length of each match")
        ->default_val(o.match_minutes)
        ->check(number_in(0.1, 15, "minutes"));
    cli.add_option("--server-secret-file", o.server_secret_file,
                   "Room server: file holding the secret shared with the matchmaking service, which then "
                   "takes its rooms without holding them to one address's allowance")
        ->check(CLI::ExistingFile);
    cli.add_option("--join-room", o.join_room, "Join the room of this number once the online menu is up")
        ->check(whole_in(1, INT64_MAX, "a room number"));
    cli.add_option("--join-host", o.join_host,
                   "Join the match hosted at HOST:PORT directly, without the matchmaking service (a room "
                   "server's own bots)")
        ->check([](const std::string& text) {
            std::string host;
            uint16_t port = 0;
            return split_host_port(text, host, port) ? std::string() : "expected HOST:PORT, got \"" + text + "\"";
        });
    cli.add_option("--name", o.name, "Online name for this run");
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& e) { return cli.exit(e); }
    if (o.serve && o.bots >= o.room_size) {
        std::fprintf(stderr, "--bots: expected fewer than --size (%d), got %d: one place stays open for a player\n",
                     o.room_size, o.bots);
        return 2;
    }
#ifndef __EMSCRIPTEN__  // a page serves no rooms
    if (!o.server_secret_file.empty()) {
        std::string why;
        auto secret = relay::read_secret(o.server_secret_file, &why);
        if (!secret) {
            std::fprintf(stderr, "--server-secret-file: %s\n", why.c_str());
            return 2;
        }
        o.server_secret = std::move(*secret);
    }
#endif
    if (o.serve) {
        // No window, no player; it starts on the online menu, whose settings name the match.
        o.headless = true;
        o.autopilot = false;
        if (o.scene == 0) o.scene = 1;
    }
    // Bots (a room server's, or Quick match's in a player's game) keep this run's pace.
    if (o.fixed_dt) o.bot_args.insert(o.bot_args.end(), {"--fixed-dt", fmt::format("{}", *o.fixed_dt)});
    if (o.frame_rate) o.bot_args.insert(o.bot_args.end(), {"--frame-rate", fmt::format("{}", *o.frame_rate)});
    o.bot_args.insert(o.bot_args.end(), {"--assets", o.assets_dir});
    std::signal(SIGTERM, on_stop_signal);
    std::signal(SIGINT, on_stop_signal);

    if (o.demo) {
        o.offscreen = true;
        o.headless = false;
        o.autopilot = true;
        if (o.script.empty()) o.script = o.assets_dir + "/demo/demo.tbs";
        if (o.screenshot_dir.empty()) o.screenshot_dir = "out/demo";
        if (!o.fixed_dt) o.fixed_dt = 1.0f / 60.0f;
    }
    if (!o.headless && !o.offscreen && !display_present()) {
        o.headless = true;
        std::fprintf(stderr, "No display found: running headless (use --offscreen to draw without one).\n");
    }
    if (!o.log_file.empty()) {
        std::string why = logsink::set_file(o.log_file);
        if (!why.empty()) {
            std::fprintf(stderr, "Cannot write the log file %s: %s\n", o.log_file.c_str(), why.c_str());
            return 2;
        }
    }

    // Saved progress.
    std::string dir = o.data_dir.empty() ? PreferenceStore::default_dir() : o.data_dir;
    std::unique_ptr<ProfileLock> profile;  // held for the whole run
    try {
        std::filesystem::create_directories(dir);
        // One process per profile: a second one would change the totals the first one shows
        // and spends from. It plays on (two windows on one machine are how a match is tried
        // out) with a copy of the progress in memory, says so, and saves nothing.
        std::string why;
        profile = ProfileLock::take(dir, why);
        PreferenceStore::Options store;
        if (!profile) {
            log_warning("{}; this copy plays on a copy of it in memory, and nothing it changes is saved", why);
            store.memory_copy = true;
        }
        set_prefs(std::make_unique<PreferenceStore>(
            (std::filesystem::path(dir) / PreferenceStore::kFileName).string(), store));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Cannot open the saved progress in %s: %s\n", dir.c_str(), e.what());
        return 2;
    }

    if (!o.name.empty()) prefs().set_text(keys::Username, o.name);
    // Bots' progress lives in the profile this run holds, so that a server that is killed
    // leaves nothing outside it (the next run there clears it); without the profile, a
    // temporary folder.
    if (profile) o.bots_dir = (std::filesystem::path(dir) / "bots").string();
    // A battle this profile was sent away from and never came back to: given up, paid once.
    if (profile) ScoreKeeperOffline::SettleLeftBattle();

    std::unique_ptr<ScriptRunner> runner;
    if (!o.script.empty()) {
        bool ok = false;
        std::string src = read_file(o.script, ok);
        if (!ok) {
            std::fprintf(stderr, "Cannot read the script %s\n", o.script.c_str());
            return 2;
        }
        try {
            runner = std::make_unique<ScriptRunner>(parse_script(src), o.screenshot_dir);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 2;
        }
    }

    EngineOptions eo;
    if (o.fixed_dt) eo.fixed_dt = *o.fixed_dt;
    eo.assets_dir = o.assets_dir;
    // Headless in real time: no vsync holds the loop back, so hold it at 60 frames a second.
    if (o.headless && !o.fixed_dt) eo.frame_rate_cap = 60;
    if (o.frame_rate) eo.frame_rate_cap = *o.frame_rate;
    Engine engine(eo);
    if (o.seed) engine.seed(*o.seed);
    if (engine.scene_count() == 0) {
        std::fprintf(stderr, "No scenes in %s/scenes/scenes.json\n", o.assets_dir.c_str());
        return 2;
    }

    ScriptRunner* script = nullptr;
    if (runner) {
        // The runner goes first so that its commands land between frames.
        script = &engine.add_system<ScriptRunner>(std::move(*runner));
        runner.reset();
    }
    std::string wiring_error = install_platform(engine, o);
    if (!wiring_error.empty()) {
        std::fprintf(stderr, "%s\n", wiring_error.c_str());
        return 2;
    }
    if (script) {
        script->screenshot = [&engine](const std::string& path) { return take_screenshot(engine, path); };
        // The demo plays on without a screenshot it cannot write; a script fails at its line.
        script->screenshots_optional = o.demo;
        script->run_prelude();
        if (script->finished()) return script->exit_code();
    }

    try {
        engine.load_scene_now(o.scene);
    } catch (const SceneLoadError& e) {
        log_error("{}", e.what());
        std::fprintf(stderr, "The start scene %d cannot be loaded.\n", o.scene);
        return 2;
    }

    return engine.run([&] { return !g_stop_signal && (!o.frames || engine.frame_count() < *o.frames); },
                      [&] { return script ? script->exit_code() : 0; });
}
