// The unlock of one tank kind in the garage, following the kind's catalogue row:
//   - a gold tank: on start, its key read and, when bought, its lock panel and buy button
//     hidden; the buy button tests the prerequisite first, then the gold, and writes the
//     tank's key, then the reduced gold, in one transaction of the store;
//   - a pro tank: on start, shown as available (lock panel, then button hidden) while the
//     player owns a pro token;
//   - the base tank: nothing.
// One component, set to its kind by the `kind` setting; the garage's five unlocks keep their
// own class names, each this component preset to its kind.
#pragma once
#include <memory>
#include <string>

#include "core/tank_catalogue.h"
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/registry.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/widgets.h"

class TankUnlock : public Component {
public:
    TankUnlock() = default;
    explicit TankUnlock(TankKind k) : kind(k) {}

    TankKind kind = TankKind::BaseTank;

    Ref<SceneObject> unlockButton;  // the buy button (a pro tank's get-tokens button)
    Ref<SceneObject> LockedPanel;   // covers the tank while it is locked
    // Gold tanks.
    std::string isUnlocked;         // the tank's key as read on start
    std::string prerequisiteCheck;  // the prerequisite's key as read at the last purchase attempt
    int goldToUnlock = 0;           // the price
    int TotalGold = 0;              // gold read at the last attempt, then the gold left
    Ref<TextLabel> GoldToDisplay;   // shows the gold left after a purchase
    Ref<SceneObject> NotEnoughGold;
    Ref<SceneObject> Unlockprevioustankfirst;
    // Pro tanks.
    int proTokens = 0;  // as read on start

    void on_start() override;
    void UnlockCheck();
    void unlockTank();
    void CheckProTokens();
};

// The unlock preset to one kind, as the garage's scene names it.
template <TankKind K>
class TankUnlockOf : public TankUnlock {
public:
    static constexpr TankKind kKind = K;
    TankUnlockOf() : TankUnlock(K) {}
};
class RFTUnlock : public TankUnlockOf<TankKind::RapidFireTank> {};
class OSOFTUnlock : public TankUnlockOf<TankKind::OneShotOneKillTank> {};
class MLTUnlock : public TankUnlockOf<TankKind::MissileLauncherTank> {};
class DBTUnlock : public TankUnlockOf<TankKind::DoubleBarrelTank> {};
class BHTUnlock : public TankUnlockOf<TankKind::BigHitTank> {};

// The unlock of a kind: its preset class where it has one (the name scripts and scenes know
// it by), else the component set to the kind.
std::shared_ptr<TankUnlock> make_tank_unlock(TankKind kind);

// A kind named by its catalogue text ("RapidFireTank"); any other text is refused.
template <>
struct SettingCodec<TankKind> {
    static std::function<void(TankKind&, const ResolveContext&)> parse(const Json& j, const ParseContext& ctx);
};
