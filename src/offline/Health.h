// An enemy tank's health. Its world-space bar stays hidden until the first hit; at 0 the
// enemy pays its score, EXP and gold, leaves its destruction effect and goes, once: hits
// that land after the fatal one in the same frame do nothing.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/template.h"
#include "platform/ui/widgets.h"

class Health : public Component {
public:
    float startHealth = 0;
    float health = 0;
    float damage = 0;  // the enemy kind's damage class: it picks the score
    Ref<Image> healthbar;
    Template bps;  // destruction effect

    void on_start() override;
    void TakeDamage(float amount);

    // Score for a damage class: 5 gives 1, 10 gives 2, 15 gives 3, anything else 0.
    static int score_for_damage(float damage_class);

private:
    Ref<Health> Thealth;
    int scoreToGive = 0;
};
