// The garage's stats cards, one per catalogue kind, each copied from one card template and
// filled from the kind's row (heading, line, price) and from what its battle tank is set to
// (shell damage, fire rate, magazine, speed, armour), so that a new kind gets its card with
// its own figures. A kind that must be bought or needs a pro token gets its unlock on its
// card, wired to the card's lock panel and button.
//
// The card template's labels name what they show in braces: {title} {about} {price} {damage}
// {fire_rate} {magazine} {reload} {speed} {armour}. Its parts named "Gold" and "Pro" stand
// only on the cards of kinds of that availability; the button under the part kept is the
// unlock's; a kind always available has no "LockedPanel".
#pragma once
#include <vector>

#include "platform/engine/ref.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/template.h"
#include "platform/ui/widgets.h"

// Where the cards' unlocks go and what they show, from the garage's scene.
struct TankCardUnlocks {
    // Stays active, so that each unlock's start step reads its keys whatever card is shown.
    Ref<SceneObject> holder;
    Ref<TextLabel> gold;                   // the gold left after a purchase
    Ref<SceneObject> notEnoughGold;        // the not-enough-gold notice
    Ref<SceneObject> unlockPreviousFirst;  // the unlock-previous-tank-first notice
};

// Copies a card for every kind under `parent`, in garage order, named "Stats" and the garage
// index, the first one shown and the others hidden. Without a holder the unlocks go on
// `parent`.
std::vector<Ref<SceneObject>> make_tank_cards(SceneObject& parent, const Template& card,
                                              const TankCardUnlocks& unlocks);
