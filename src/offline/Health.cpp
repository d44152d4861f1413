/*
 * Takes hits off an object's health, shows the loss on its bar and, when none is left, adds the
 * reward to the shared counters of ScoreKeeperOffline before the object goes.
 */
#include "offline/Health.h"

#include "offline/ScoreKeeperOffline.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(Health, type) {
    type.setting("startHealth", &Health::startHealth)
        .setting("damage", &Health::damage)
        .setting("healthbar", &Health::healthbar)
        .setting("bps", &Health::bps)
        .operation("TakeDamage", &Health::TakeDamage);
}

// Matches exact values without rounding: 15 gives 3, while 12 gives 0.
int Health::score_for_damage(float d) {
    if (d == 15.0f) return 3;
    if (d == 5.0f) return 1;
    if (d == 10.0f) return 2;
    return 0;
}

void Health::on_start() {
    Thealth = ref<Health>();
    // Fixed at start from this object's own damage setting, not from the damage it takes later.
    scoreToGive = score_for_damage(Thealth->damage);
    health = startHealth;
    if (Image* bar = healthbar.get()) bar->set_enabled(false);
}

void Health::TakeDamage(float amount) {
    // Destroyed already, by an earlier hit of this frame (two shells of one double-barrel
    // shot land together): it pays out, blasts and goes once.
    if (object().destroy_requested()) return;
    health -= amount;
    Image* bar = healthbar.get();
    // The bar stays hidden until health is lost: from 100, a hit of 25 shows it filled to 0.75.
    if (bar && health < startHealth) bar->set_enabled(true);
    if (bar) bar->fill_amount = health / startHealth;
    if (health <= 0) {
        ScoreKeeperOffline::score += scoreToGive;
        ScoreKeeperOffline::EXPEarned += 1;
        ScoreKeeperOffline::goldEarned += 1;
        instantiate(bps, position(), rotation());
        destroy(&object());
    }
}
