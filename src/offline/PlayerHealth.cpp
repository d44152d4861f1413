/*
 * Subtracts each hit and shows what is left as a fraction: 30 off 120 fills the bar to 0.75.
 */
#include "offline/PlayerHealth.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(PlayerHealth, type) {
    type.setting("startHealth", &PlayerHealth::startHealth)
        .operation("PlayerTakeDamage", &PlayerHealth::PlayerTakeDamage);
}

void PlayerHealth::on_start() { health = startHealth; }

void PlayerHealth::PlayerTakeDamage(float damage) {
    health -= damage;
    if (Image* bar = healthBar.get()) bar->fill_amount = health / startHealth;
    if (health <= 0) {
        // Static, so the menu and the score keeper still read it once the tank is gone.
        isDead = true;
        destroy(&object());
    }
}
