// The purchase that the three gold-tank unlocks share: prerequisite first, then the gold,
// then the tank's key before the reduced gold.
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

inline bool unlocked(const std::string& v) { return is_unlocked(v); }

// On start: reads the tank's key into `isUnlocked`; hides the panel and the button when bought.
void check(const char* key, std::string& isUnlocked, const Parts& p);

// The buy button. `prerequisite` is the prerequisite's key text as just read (null: none).
void purchase(const char* key, const std::string* prerequisite, int goldToUnlock, int& TotalGold, const Parts& p);

}  // namespace gold_tank
