#include "core/tank_catalogue.h"

namespace {

std::vector<TankInfo>& rows() {
    static std::vector<TankInfo> r{
        {"BaseTank", "Tank", "PlayerTank_BaseTank", "TankModel_BaseTank", Availability::Always, "", ""},
        {"RapidFireTank", "RapidFireTank", "PlayerTank_RapidFireTank", "TankModel_RapidFireTank", Availability::Gold,
         keys::RFTUnlock, ""},
        {"OneShotOneKillTank", "OneShotOneKillTank", "PlayerTank_OneShotOneKillTank", "TankModel_OneShotOneKillTank",
         Availability::Gold, keys::OSOKTUnlock, keys::RFTUnlock},
        // This one prerequisite read defaults to the empty text.
        {"MissileLauncherTank", "MissileLauncherTank", "PlayerTank_MissileLauncherTank",
         "TankModel_MissileLauncherTank", Availability::Gold, keys::MLTUnlock, keys::OSOKTUnlock, ""},
        {"DoubleBarrelTank", "DoubleBarrelTank", "PlayerTank_DoubleBarrelTank", "TankModel_DoubleBarrelTank",
         Availability::Pro, "", ""},
        {"BigHitTank", "BigHitTank", "PlayerTank_BigHitTank", "TankModel_BigHitTank", Availability::Pro, "", ""},
    };
    return r;
}

}  // namespace

const std::vector<TankInfo>& tank_catalogue() { return rows(); }

TankKind add_tank_kind(TankInfo row) {
    rows().push_back(std::move(row));
    return TankKind(rows().size() - 1);
}

TankKind kind_for_garage_index(int index) {
    if (index < 1 || index >= tank_count()) return TankKind::BaseTank;
    return TankKind(index);
}

TankKind kind_from_text(std::string_view text) {
    for (int i = 1; i < tank_count(); ++i)
        if (text == tank_catalogue()[size_t(i)].text) return TankKind(i);
    return TankKind::BaseTank;
}

bool is_unlocked(std::string_view stored_value) { return stored_value == kUnlocked; }
