// The offline battle's menu: pause and continue by the global time scale, the confirmed
// give-up (which ends the battle as a death does), the end screen, play again and the way
// back to the main screen with an interstitial advert.
#pragma once
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"

class PauseMenuOffline : public Component {
public:
    Ref<SceneObject> EndScreen;
    Ref<SceneObject> confirmLeaveGame;
    Ref<SceneObject> pausemenu;

    void on_start() override;
    void on_update() override;

    void PauseButton();
    void ContinueButton();
    void PauseMenuMainMenuButton();
    void confirmNo();
    void confirmYes();
    void PlayAgain();
    void mainMenuButton();
    void ShowInterstitialAd(std::string placementId);

private:
    std::string InterstitialAdId = "InterstitialAd";
    int departures_seen = 0;  // of the program sent away (app_life), as last seen
};
