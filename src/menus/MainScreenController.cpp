/*
 * Fills the main screen's labels from the preference store, takes the name entry and button
 * presses, and pays out rewarded adverts. A reward travels from AddProPack through ShowAd to the
 * ad service, which reports to the Listener; that adds the tokens to the store and has the loaded
 * screen reread them. The listener is registered once and outlives the screen, so the store, not a
 * screen's fields, links the two. The first start in a run also reports trouble with the store
 * itself.
 */
#include "menus/MainScreenController.h"

#include "core/prefs_keys.h"
#include "core/progress_rules.h"
#include "core/scene_numbers.h"
#include "menus/game_config.h"
#include "platform/ads/ad_service.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"

class MainScreenController::Listener : public AdListener {
public:
    // Copies the placement id and keeps a Ref to the screen, since callbacks can come after that
    // screen is gone.
    explicit Listener(MainScreenController& screen)
        : screen_(screen.ref<MainScreenController>()), rewarded_(screen.rewardedVideoAdId) {}

    void on_ad_ready(const std::string&) override {}
    void on_ad_error(const std::string&) override {}
    void on_ad_started(const std::string&) override {}
    void on_ad_finished(const std::string& placement, ShowResult result) override {
        if (placement != rewarded_) return;  // the interstitial and any other placement
        // Any result besides Finished and Failed changes nothing: no tokens and no notice.
        if (result == ShowResult::Finished) {
            // The reward does not need the screen: it is written in every case. The main
            // screen loaded now (the one that registered, or a later one) shows it at once.
            add_to_stored_int(keys::ProTokens, 2);
            // The loaded screen is looked up afresh, because screen_ may point to one that has
            // since been unloaded.
            if (Engine::exists())
                if (auto* shown = Engine::instance().find_component<MainScreenController>()) shown->UpdateProTokensUI();
        } else if (result == ShowResult::Failed) {
            // Shown only while the screen that registered is still loaded.
            if (auto* s = screen_.get())
                if (auto* notice = s->LoadAdFailedText.get()) notice->set_active(true);
        }
    }

private:
    Ref<MainScreenController> screen_;
    std::string rewarded_;
};

MainScreenController::MainScreenController() : gameId(ad_game_id()) {}

void MainScreenController::on_start() {
    // The flag is static, so it survives reloading the scene. Without it each return to this
    // screen would add another listener, and after two visits one finished advert would pay 4
    // tokens instead of 2.
    if (!AdListenerActivated) {
        listener_ = std::make_shared<Listener>(*this);
        ads().add_listener(listener_);
        AdListenerActivated = true;
    }
    // Outside the guard above, so it runs on each start of the screen, after the listener is in
    // place.
    ads().initialize(gameId, false);

    Username = prefs().get_text(keys::UserName, kDefaultPlayerName);
    if (auto* t = UsernameText.get()) t->text = Username;
    TotalEXP = prefs().get_int(keys::TotalEXP, 0);
    if (auto* t = TotalEXPText.get()) t->text = "Total EXP: " + std::to_string(TotalEXP);
    TotalGold = prefs().get_int(keys::TotalGold, 0);
    if (auto* t = totalGoldText.get()) t->text = std::to_string(TotalGold);
    proTokens = prefs().get_int(keys::ProTokens, 0);
    if (auto* t = proTokenText.get()) t->text = "Pro Tokens:" + std::to_string(proTokens);

    if (!StoreNoticeShown) {
        // Set before the text is known, so a run with nothing to report uses up its one check too.
        StoreNoticeShown = true;
        std::string notice = store_notice(prefs());
        if (!notice.empty()) {
            // Logged first, so the message is on record even when the scene has no label or panel
            // for it.
            log_info("Store notice: {}", notice);
            if (auto* t = StoreNoticeText.get()) t->text = notice;
            if (auto* o = StoreNotice.get()) o->set_active(true);
        }
    }
}

// Works only from the store it is given. The two conditions are independent and can both hold; the
// sentences are then joined by a space, the damage first.
std::string MainScreenController::store_notice(const PreferenceStore& store) {
    std::string text;
    if (!store.moved_aside_to().empty())
        text =
            "Your saved progress was damaged: it was moved to " + store.moved_aside_to() + " and a fresh one started.";
    if (!store.persistent()) {
        if (!text.empty()) text += " ";
        text += "Progress cannot be saved this run and is kept in memory only";
        // With the problem "disk full" the sentence ends in "memory only (disk full)."; with none,
        // just in a full stop.
        text += store.problem().empty() ? "." : " (" + store.problem() + ").";
    }
    return text;
}

// Changes only the field; nothing is stored or shown until SaveUsername. An empty entry keeps the
// name already there, so saving after it writes the old name again.
void MainScreenController::EnterUsername(std::string _username) {
    if (!_username.empty()) Username = std::move(_username);
}

void MainScreenController::SaveUsername() {
    prefs().set_text(keys::UserName, Username);
    if (auto* t = UsernameText.get()) t->text = Username;
}

void MainScreenController::SelectScreenButton(int scenenumber) { load_scene(scenenumber); }

void MainScreenController::Play() { load_scene(scenes::MainScreenPlay); }

void MainScreenController::AddProPack() { ShowAd(rewardedVideoAdId); }

// Does not wait: an advert that is not ready now brings up the same notice as one that failed
// while showing.
void MainScreenController::ShowAd(const std::string& placementId) {
    if (ads().is_ready(placementId)) {
        ads().show(placementId);
    } else if (auto* notice = LoadAdFailedText.get()) {
        notice->set_active(true);
    }
}

// Takes the id by value because the coroutine is suspended between frames and a reference could
// outlive the caller's string. It asks once a frame and has no time limit.
Routine MainScreenController::WaitForAd(std::string placementId) {
    while (!ads().is_ready(placementId)) co_await next_frame();
    ads().show(placementId);
}

// Reads the store rather than proTokens, because the listener writes the reward only there; the
// field keeps the value read at the start.
void MainScreenController::UpdateProTokensUI() {
    if (auto* t = proTokenText.get()) t->text = "Pro Tokens:" + std::to_string(prefs().get_int(keys::ProTokens, 0));
}

void MainScreenController::QuitBotton() {
    quit_application();
    prefs().set_text(keys::AdListener, "false");
}

// The quoted names are what scene files and button bindings use, so renaming one means changing
// the scenes as well. The ad ids are not settings and come from code.
REGISTER_COMPONENT(MainScreenController, type) {
    type.setting("UsernameText", &MainScreenController::UsernameText)
        .setting("TotalEXPText", &MainScreenController::TotalEXPText)
        .setting("totalGoldText", &MainScreenController::totalGoldText)
        .setting("LoadAdFailedText", &MainScreenController::LoadAdFailedText)
        .setting("proTokenText", &MainScreenController::proTokenText)
        .setting("StoreNotice", &MainScreenController::StoreNotice)
        .setting("StoreNoticeText", &MainScreenController::StoreNoticeText)
        .operation("EnterUsername", &MainScreenController::EnterUsername)
        .operation("SaveUsername", &MainScreenController::SaveUsername)
        .operation("SelectScreenButton", &MainScreenController::SelectScreenButton)
        .operation("Play", &MainScreenController::Play)
        .operation("AddProPack", &MainScreenController::AddProPack)
        .operation("ShowAd", &MainScreenController::ShowAd)
        .operation("UpdateProTokensUI", &MainScreenController::UpdateProTokensUI)
        .operation("QuitBotton", &MainScreenController::QuitBotton);
}
