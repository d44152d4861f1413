/*
 * Opens and parses the JSON configuration afresh on each call and takes one text out of it.
 */
#include "menus/game_config.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"

std::string ad_game_id() {
    // Without a running engine the directory fixed at build time is used.
    std::string dir = Engine::exists() ? Engine::instance().assets_dir() : std::string(TB_ASSETS_DIR);
    std::string path = dir + "/config.json";
    std::ifstream in(path);
    if (!in) {
        log_error("Cannot read the game configuration {}", path);
        return {};
    }
    try {
        auto j = nlohmann::json::parse(in);
        // at() throws on a missing key, as parse() does on malformed JSON; the catch below logs
        // both.
        const auto& id = j.at("ads").at("game_id");
        if (id.is_string()) return id.get<std::string>();
        log_error("{}: ads.game_id must be a text", path);
    } catch (const std::exception& e) { log_error("{}: {}", path, e.what()); }
    return {};
}
