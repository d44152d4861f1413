#include "offline/PauseMenuOffline.h"

#include "core/scene_numbers.h"
#include "core/time_rules.h"
#include "offline/PlayerHealth.h"
#include "platform/ads/ad_service.h"
#include "platform/engine/app_life.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(PauseMenuOffline, type) {
    type.setting("EndScreen", &PauseMenuOffline::EndScreen)
        .setting("confirmLeaveGame", &PauseMenuOffline::confirmLeaveGame)
        .setting("pausemenu", &PauseMenuOffline::pausemenu)
        .operation("PauseButton", &PauseMenuOffline::PauseButton)
        .operation("ContinueButton", &PauseMenuOffline::ContinueButton)
        .operation("PauseMenuMainMenuButton", &PauseMenuOffline::PauseMenuMainMenuButton)
        .operation("confirmNo", &PauseMenuOffline::confirmNo)
        .operation("confirmYes", &PauseMenuOffline::confirmYes)
        .operation("PlayAgain", &PauseMenuOffline::PlayAgain)
        .operation("mainMenuButton", &PauseMenuOffline::mainMenuButton)
        .operation("ShowInterstitialAd", &PauseMenuOffline::ShowInterstitialAd);
}

namespace {
void set_shown(const Ref<SceneObject>& o, bool shown) {
    if (SceneObject* p = o.get()) p->set_active(shown);
}
}  // namespace

void PauseMenuOffline::on_start() { departures_seen = app_life::departures(); }

// Repeated every frame while the flag is up, so a resumed time is stopped again at once. A
// battle left running while the page was hidden or the phone turned upright comes back paused.
void PauseMenuOffline::on_update() {
    if (app_life::departures() != departures_seen) {
        departures_seen = app_life::departures();
        if (!PlayerHealth::isDead) PauseButton();
    }
    if (!PlayerHealth::isDead) return;
    set_shown(EndScreen, true);
    timescale::stop();
}

void PauseMenuOffline::PauseButton() {
    set_shown(pausemenu, true);
    timescale::stop();
}

void PauseMenuOffline::ContinueButton() {
    timescale::resume();
    set_shown(pausemenu, false);
}

// The pause menu stays open and time stays stopped underneath, so confirmNo only has to hide the
// question.
void PauseMenuOffline::PauseMenuMainMenuButton() { set_shown(confirmLeaveGame, true); }

void PauseMenuOffline::confirmNo() { set_shown(confirmLeaveGame, false); }

// Giving up is dying: the next per-frame check shows the end screen and the score keeper
// settles the battle.
void PauseMenuOffline::confirmYes() {
    set_shown(confirmLeaveGame, false);
    set_shown(pausemenu, false);
    PlayerHealth::isDead = true;
}

void PauseMenuOffline::PlayAgain() {
    // The flag is static and outlives the scene: left up, it would bring the end screen back in
    // the reloaded battle.
    PlayerHealth::isDead = false;
    timescale::resume();
    set_shown(EndScreen, false);
    load_scene(active_scene_index());
}

void PauseMenuOffline::mainMenuButton() {
    PlayerHealth::isDead = false;
    ShowInterstitialAd(InterstitialAdId);  // fire and forget
    load_scene(scenes::MainScreen);
    // The time scale is global too, so without this the main screen would inherit the stopped
    // time.
    timescale::resume();
}

void PauseMenuOffline::ShowInterstitialAd(std::string placementId) {
    // An advert that is not ready is skipped, so leaving the battle never waits for one.
    if (ads().is_ready(placementId)) ads().show(placementId);
}
