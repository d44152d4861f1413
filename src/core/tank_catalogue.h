// The six tank kinds and the rules on them. The kind text stored under "TankName" is what
// the garage saves and the battle start reads; the garage index is the position of the
// tank in the garage's and the rotating display's arrays.
#pragma once
#include <array>
#include <string>
#include <string_view>

enum class TankKind {
    BaseTank = 0,
    RapidFireTank,
    OneShotOneKillTank,
    MissileLauncherTank,
    DoubleBarrelTank,
    BigHitTank
};

struct TankInfo {
    TankKind kind;
    const char* text;              // stored under "TankName"
    const char* template_field;    // the battle manager's setting that holds its template
    bool pro;                      // costs a pro token per offline battle
    const char* unlock_key;        // bought with gold: its unlock key; else null
    const char* prerequisite_key;  // the key that must be unlocked before it can be bought
};

inline constexpr std::array<TankInfo, 6> kTankCatalogue{{
    {TankKind::BaseTank, "BaseTank", "Tank", false, nullptr, nullptr},
    {TankKind::RapidFireTank, "RapidFireTank", "RapidFireTank", false, "RFTUnlock", nullptr},
    {TankKind::OneShotOneKillTank, "OneShotOneKillTank", "OneShotOneKillTank", false, "OSOKTUnlock", "RFTUnlock"},
    {TankKind::MissileLauncherTank, "MissileLauncherTank", "MissileLauncherTank", false, "MLTUnlock", "OSOKTUnlock"},
    {TankKind::DoubleBarrelTank, "DoubleBarrelTank", "DoubleBarrelTank", true, nullptr, nullptr},
    {TankKind::BigHitTank, "BigHitTank", "BigHitTank", true, nullptr, nullptr},
}};

inline const TankInfo& tank_info(TankKind k) { return kTankCatalogue[size_t(k)]; }
inline const char* kind_text(TankKind k) { return tank_info(k).text; }
inline int garage_index(TankKind k) { return int(k); }
inline bool is_pro(TankKind k) { return tank_info(k).pro; }

// The kind saved for a garage index: 1 to 5 their kinds, any other index the base tank.
TankKind kind_for_garage_index(int index);

// The kind a stored text names, by exact, case-sensitive comparison in the order the battle
// start uses (big hit, double barrel, missile, one shot, rapid fire); any other text, the
// empty one and "BaseTank" included, is the base tank.
TankKind kind_from_text(std::string_view text);

// An unlock key's value counts as unlocked only when it is exactly "Unlocked".
bool is_unlocked(std::string_view stored_value);
