// The tank kinds and the rules on them, one row a kind. The kind text stored under
// "TankName" is what the garage saves and the battle start reads; the garage index is the
// row's position, which is also its place in the garage's and the turntable's lists. A row
// names what everything else builds from: the battle manager's template setting and the
// template it defaults to, the model the garage and the turntable show, how the kind becomes
// available (with its unlock keys and price), and the words of its garage card (the card's
// figures come from the battle template's own settings). A new kind is one more row and its
// templates.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/prefs_keys.h"

// The built-in kinds, by garage index. A kind added later is TankKind(its index).
enum class TankKind {
    BaseTank = 0,
    RapidFireTank,
    OneShotOneKillTank,
    MissileLauncherTank,
    DoubleBarrelTank,
    BigHitTank
};

// How a kind becomes available.
enum class Availability {
    Always,  // the base tank
    Gold,    // bought once with gold, after the tank its prerequisite key unlocks
    Pro,     // shown as available while a pro token is owned; each offline battle takes one
};

struct TankInfo {
    std::string text;             // stored under "TankName"
    std::string template_field;   // the battle manager's setting that may override its template
    std::string battle_template;  // the player tank spawned for a battle
    std::string model_template;   // the model the garage and the turntable show
    Availability availability = Availability::Always;
    std::string unlock_key;                      // Gold: the key written when bought
    std::string prerequisite_key;                // Gold: the key that must be unlocked first ("" for none)
    std::string prerequisite_default = kLocked;  // the default when that key is read
    int price = 0;                               // Gold: what it costs, in gold
    std::string title;                           // the garage card's heading
    std::string about;                           // the card's line under the heading
};

// Every kind, in garage order; the first row is the base tank, the fallback of every rule.
const std::vector<TankInfo>& tank_catalogue();
// Adds a kind after the others and returns it (a new tank in a test, before its scenes load;
// the battle manager's override settings are only those of the built-in rows).
TankKind add_tank_kind(TankInfo row);

inline int tank_count() { return int(tank_catalogue().size()); }
inline const TankInfo& tank_info(TankKind k) { return tank_catalogue()[size_t(k)]; }
inline const char* kind_text(TankKind k) { return tank_info(k).text.c_str(); }
inline int garage_index(TankKind k) { return int(k); }
inline bool is_pro(TankKind k) { return tank_info(k).availability == Availability::Pro; }

// The kind saved for a garage index: a row's index its kind, any other index the base tank.
TankKind kind_for_garage_index(int index);

// The kind a stored text names, by exact, case-sensitive comparison; any other text, the
// empty one and "BaseTank" included, is the base tank.
TankKind kind_from_text(std::string_view text);

// An unlock key's value counts as unlocked only when it is exactly "Unlocked".
bool is_unlocked(std::string_view stored_value);
