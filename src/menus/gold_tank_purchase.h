// What the three gold-tank unlocks share: the check on start and the purchase, both driven
// by the tank catalogue (the tank's unlock key and the key of the tank before it in the
// chain). The prerequisite is tested before the gold; a purchase writes the tank's key, then
// the reduced gold, in one transaction of the store.
#pragma once
#include <string>

#include "core/tank_catalogue.h"
#include "platform/engine/ref.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/widgets.h"

namespace gold_tank {

struct Parts {
    Ref<SceneObject>& unlockButton;
    Ref<SceneObject>& LockedPanel;
    Ref<TextLabel>& GoldToDisplay;
    Ref<SceneObject>& NotEnoughGold;
    Ref<SceneObject>* Unlockprevioustankfirst;  // null for the first tank of the chain
};

// Where a component keeps the prerequisite's text as read at the purchase, and the default
// of that read. Null for the first tank of the chain.
struct PrerequisiteCheck {
    std::string& field;
    const char* read_default;
};

inline bool unlocked(const std::string& v) { return is_unlocked(v); }

// On start: reads the tank's key into `isUnlocked`; hides the panel and the button when bought.
void check(TankKind tank, std::string& isUnlocked, const Parts& p);

// The buy button.
void purchase(TankKind tank, PrerequisiteCheck* prerequisite, int goldToUnlock, int& TotalGold, const Parts& p);

}  // namespace gold_tank
