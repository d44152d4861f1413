// Which platform systems a run of the game has, from the command line.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/engine.h"

struct AppOptions {
    bool headless = false;
    bool offscreen = false;
    std::string window_size = "1280x720";
    std::optional<float> fixed_dt;
    std::optional<float> frame_rate;  // frames a second the loop is held to
    std::optional<uint64_t> frames;
    std::optional<uint32_t> seed;
    std::string data_dir;
    int scene = 0;
    std::string script;
    std::string log_file;
    std::string ads;
    bool demo = false;
    bool autopilot = false;
    std::string screenshot_dir;
    std::string assets_dir;
    std::string matchmaker_url = "http://127.0.0.1:7780";
    std::string net_bind = "127.0.0.1";
    std::string relay = "auto";  // a joiner's use of the room's relay: auto, always or never
    // A dedicated room server (--serve) and the bots it starts (--join-host).
    bool serve = false;
    std::string room_name = "Room";
    int room_size = 8;
    int bots = 0;
    float match_minutes = 5;
    std::vector<std::string> bot_args;  // what a bot takes over from its server's command line
    std::string server_secret_file;     // a room server's secret shared with the service
    std::string server_secret;          // what it holds (never logged)
    std::string bots_dir;               // where bots keep their progress ("": a temporary folder)
    uint64_t join_room = 0;             // 0: none
    std::string join_host;              // "HOST:PORT" of a match to join directly, "": none
    std::string name;                   // the online name for this run ("": the saved one)
};

// WIDTHxHEIGHT within the sizes a window can have.
bool parse_window_size(const std::string& text, int& width, int& height);
inline const std::string kWindowSizeRule = "WIDTHxHEIGHT from 320x200 to 8192x8192, for example 1280x720";

// Adds physics, navigation, rendering, audio, network and ads to the engine. Returns an
// error text when something the options ask for cannot start.
std::string install_platform(Engine& engine, const AppOptions& o);

// Writes a PNG of the window, making its folder when missing; returns an error text ("" on
// success).
std::string take_screenshot(Engine& engine, const std::string& path);
