// The main screen (scene 0): the player's name and totals, the screen buttons, quitting, and
// the game's link to the ad service (the rewarded advert that earns pro tokens).
#pragma once
#include <memory>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/ref.h"
#include "platform/engine/routine.h"
#include "platform/engine/scene_object.h"
#include "platform/ui/widgets.h"

class PreferenceStore;

class MainScreenController : public Component {
public:
    MainScreenController();

    std::string gameId;  // from the game's configuration
    std::string rewardedVideoAdId = "AddProTokens";
    Ref<TextLabel> UsernameText;
    std::string Username;
    static inline int TotalEXP = 0;
    Ref<TextLabel> TotalEXPText;
    int TotalGold = 0;
    Ref<TextLabel> totalGoldText;
    Ref<SceneObject> LoadAdFailedText;
    static inline bool AdListenerActivated = false;
    int proTokens = 0;
    Ref<TextLabel> proTokenText;
    // Says, once a run, that progress is kept in memory only or that a damaged store was
    // moved aside, and where to.
    Ref<SceneObject> StoreNotice;
    Ref<TextLabel> StoreNoticeText;
    static inline bool StoreNoticeShown = false;

    void on_start() override;

    void EnterUsername(std::string _username);
    void SaveUsername();
    void SelectScreenButton(int scenenumber);
    void Play();
    void AddProPack();
    void ShowAd(const std::string& placementId);
    Routine WaitForAd(std::string placementId);
    void UpdateProTokensUI();
    void QuitBotton();

    // What the player must be told about the store this run ("" when nothing).
    static std::string store_notice(const PreferenceStore& store);

private:
    class Listener;
    // The registered listener lives for the whole run; it holds only a weak link back to
    // the main screen that registered it, so it outlives that screen without dangling.
    static inline std::shared_ptr<Listener> listener_;
};
