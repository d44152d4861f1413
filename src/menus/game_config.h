// The game's configuration file, assets/config.json: product settings that are data, not code.
#pragma once
#include <string>

// The advertising game identifier ("ads" -> "game_id"). A missing or unreadable file or key
// logs an error and gives the empty text (the ad service then refuses to initialise).
std::string ad_game_id();
