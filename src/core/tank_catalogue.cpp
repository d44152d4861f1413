/*
 * Turns a garage index or a stored text into a tank kind, with the base tank for anything
 * unrecognised, and tests unlock values.
 */
#include "core/tank_catalogue.h"

#include "core/prefs_keys.h"

TankKind kind_for_garage_index(int index) {
    if (index < 1 || index > 5) return TankKind::BaseTank;
    // The cast relies on the enumerators following garage order: 4 gives DoubleBarrelTank.
    return TankKind(index);
}

TankKind kind_from_text(std::string_view text) {
    static constexpr TankKind order[] = {TankKind::BigHitTank, TankKind::DoubleBarrelTank,
                                         TankKind::MissileLauncherTank, TankKind::OneShotOneKillTank,
                                         TankKind::RapidFireTank};
    for (TankKind k : order)
        if (text == kind_text(k)) return k;
    return TankKind::BaseTank;
}

bool is_unlocked(std::string_view stored_value) { return stored_value == kUnlocked; }
