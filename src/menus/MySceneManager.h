// The garage: browses the tanks of the catalogue one at a time with their stats panels, saves
// the shown tank as the player's choice and shows the gold owned. The models and the stats
// panels (with the unlocks of the kinds that must be bought or need a token) are made from
// the catalogue when the scene gives none.
#pragma once
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/scene_object.h"
#include "platform/engine/template.h"
#include "platform/ui/widgets.h"

class MySceneManager : public Component {
public:
    // The models by garage index; made from the catalogue under `models` when the scene
    // gives none, the first one shown.
    std::vector<Ref<SceneObject>> tanks;
    std::vector<Ref<SceneObject>> tankStats;  // same indices
    Ref<SceneObject> models;
    // The stats panels' parent and the card each is copied from; the object their unlocks go
    // on and the notices they show.
    Ref<SceneObject> cards;
    Template card;
    Ref<SceneObject> unlocks;
    Ref<SceneObject> NotEnoughGold;
    Ref<SceneObject> Unlockprevioustankfirst;
    Ref<TextLabel> GoldText;
    int gold = 0;
    int tankIndex = 0;

    void on_start() override;

    void goldDisplay();
    void nextButton();
    void previousButton();
    void showTank(int tankNo);
    void saveButton();
    void SetPlayerName(std::string name);
    void Back();
};
