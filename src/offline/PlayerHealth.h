// The player tank's health: fills the HUD's health bar on every hit; at 0 it raises the
// offline death flag, which ends the battle, and removes the tank.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/ui/widgets.h"

class PlayerHealth : public Component {
public:
    float startHealth = 0;
    float health = 0;

    static inline Ref<Image> healthBar;  // set by the battle start
    static inline bool isDead = false;   // the offline death flag

    void on_start() override;
    void PlayerTakeDamage(float damage);
};
