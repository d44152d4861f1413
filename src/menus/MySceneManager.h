// The garage: browses the six tanks one at a time with their stats panels, saves the shown
// tank as the player's choice and shows the gold owned.
#pragma once
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/widgets.h"

class MySceneManager : public Component {
public:
    std::vector<Ref<SceneObject>> tanks;      // garage index 0..5
    std::vector<Ref<SceneObject>> tankStats;  // same indices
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
