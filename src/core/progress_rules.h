// Rules on the saved progress that several components carry out. Each one reads the stored
// value within the same call, immediately before it writes, so that a value another
// component has on screen is never written back.
#pragma once
#include <cstdint>
#include <string>

#include "core/tank_catalogue.h"

// a + b, held at the 32-bit limits instead of wrapping: totals kept near the limit by a
// long career (or an edited store) stay there rather than turning negative.
int32_t saturating_add(int32_t a, int32_t b);

// Reads the integer `key` (default 0), adds `delta` (saturating), writes the sum and returns it.
int32_t add_to_stored_int(const std::string& key, int32_t delta);

// The tank for an offline battle, from the saved "TankName" text (passed in as read).
// A pro kind takes one pro token when there is one; without a token it falls back to the
// base tank, saves "BaseTank" and asks for the insufficient-pro-tokens notice. The gold
// tanks are used as chosen; their unlock keys are not looked at.
struct BattleTankChoice {
    TankKind kind = TankKind::BaseTank;
    bool show_insufficient_tokens_notice = false;
};
BattleTankChoice choose_battle_tank(const std::string& saved_tank_name);

// The model the rotating tank display shows for the saved "TankName" (garage index). A pro
// kind without a token saves "BaseTank" and shows model 0; no token is taken.
int display_tank_index(const std::string& saved_tank_name);
