/*
 * Keeps the tank table in one static vector and turns garage indexes and stored texts into kinds.
 * A row's position is its TankKind value, so the lookups only need to find a position and cast it.
 * Reading goes through tank_catalogue and growing through add_tank_kind; both reach the same
 * vector, so an added row counts in the lookups at once. Input that names no row ends at the base
 * tank instead of an error.
 */
#include "core/tank_catalogue.h"

namespace {

// Built on the first call, so the table is ready whenever another function first asks for it. The
// built-in rows must stay in the order of the TankKind enumerators, because tank_info uses the
// enumerator as the subscript.
std::vector<TankInfo>& rows() {
    static std::vector<TankInfo> r{
        {.text = "BaseTank",
         .template_field = "Tank",
         .battle_template = "PlayerTank_BaseTank",
         .model_template = "TankModel_BaseTank",
         .availability = Availability::Always,
         .title = "Base Tank",
         .about = "Balanced all-rounder"},
        {.text = "RapidFireTank",
         .template_field = "RapidFireTank",
         .battle_template = "PlayerTank_RapidFireTank",
         .model_template = "TankModel_RapidFireTank",
         .availability = Availability::Gold,
         .unlock_key = keys::RFTUnlock,
         .price = 10,
         .title = "Rapid Fire Tank",
         .about = "Shoots fast, hits light"},
        {.text = "OneShotOneKillTank",
         .template_field = "OneShotOneKillTank",
         .battle_template = "PlayerTank_OneShotOneKillTank",
         .model_template = "TankModel_OneShotOneKillTank",
         .availability = Availability::Gold,
         .unlock_key = keys::OSOKTUnlock,
         .prerequisite_key = keys::RFTUnlock,
         .price = 25,
         .title = "One Shot Tank",
         .about = "One shot, one kill"},
        {.text = "MissileLauncherTank",
         .template_field = "MissileLauncherTank",
         .battle_template = "PlayerTank_MissileLauncherTank",
         .model_template = "TankModel_MissileLauncherTank",
         .availability = Availability::Gold,
         .unlock_key = keys::MLTUnlock,
         .prerequisite_key = keys::OSOKTUnlock,
         .prerequisite_default = "",  // this one prerequisite read defaults to the empty text
         .price = 50,
         .title = "Missile Launcher",
         .about = "Fast straight missiles, long reach"},
        {.text = "DoubleBarrelTank",
         .template_field = "DoubleBarrelTank",
         .battle_template = "PlayerTank_DoubleBarrelTank",
         .model_template = "TankModel_DoubleBarrelTank",
         .availability = Availability::Pro,
         .title = "Double Barrel Tank",
         .about = "Two barrels at once"},
        {.text = "BigHitTank",
         .template_field = "BigHitTank",
         .battle_template = "PlayerTank_BigHitTank",
         .model_template = "TankModel_BigHitTank",
         .availability = Availability::Pro,
         .title = "Big Hit Tank",
         .about = "Heavy shells"},
    };
    return r;
}

}  // namespace

const std::vector<TankInfo>& tank_catalogue() { return rows(); }

// Appending may move the vector's storage, so references from tank_info and pointers from
// kind_text must not be kept across this call.
TankKind add_tank_kind(TankInfo row) {
    rows().push_back(std::move(row));
    // With the six built-in rows the first added kind is TankKind(6), a value without an
    // enumerator.
    return TankKind(rows().size() - 1);
}

TankKind kind_for_garage_index(int index) {
    // With six rows, 5 gives BigHitTank, while 6 and -1 give the base tank.
    if (index < 1 || index >= tank_count()) return TankKind::BaseTank;
    return TankKind(index);
}

TankKind kind_from_text(std::string_view text) {
    // Row 0 is skipped because falling out of the loop already gives it. The first match wins, so
    // an added row that repeats an earlier text is not reached by its text.
    for (int i = 1; i < tank_count(); ++i)
        if (text == tank_catalogue()[size_t(i)].text) return TankKind(i);
    return TankKind::BaseTank;
}

bool is_unlocked(std::string_view stored_value) { return stored_value == kUnlocked; }
