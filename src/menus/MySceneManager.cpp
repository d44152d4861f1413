/*
 * Steps one index through two parallel lists, the tank models and their stats cards, and saves the
 * kind at that index. on_start fills whichever list the scene left empty, the next and previous
 * buttons move tankIndex and pass it to showTank, and saveButton turns the same index into the
 * kind's stored text. Both lists must therefore follow the catalogue's order, or the tank saved
 * would differ from the one seen.
 */
#include "menus/MySceneManager.h"

#include "core/prefs_keys.h"
#include "core/scene_numbers.h"
#include "core/tank_catalogue.h"
#include "menus/tank_cards.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/prefs/preference_store.h"
#include "tank/tank_models.h"

namespace {

// An unset reference is passed over, so a scene may leave out panels.
void set_active(const Ref<SceneObject>& o, bool on) {
    if (auto* p = o.get()) p->set_active(on);
}

}  // namespace

void MySceneManager::on_start() {
    // Models placed by the scene win; the catalogue is used only when there are none and a parent
    // is set.
    if (tanks.empty() && models) {
        tanks = make_tank_models(*models);
        if (!tanks.empty()) set_active(tanks.front(), true);  // the browser starts at index 0
    }
    if (tankStats.empty() && cards)
        tankStats = make_tank_cards(*cards, card, {unlocks, GoldText, NotEnoughGold, Unlockprevioustankfirst});
    goldDisplay();
}

void MySceneManager::goldDisplay() {
    gold = prefs().get_int(keys::TotalGold, 0);
    if (auto* t = GoldText.get()) t->text = std::to_string(gold);
}

void MySceneManager::nextButton() {
    // The size is cast before subtracting: an empty list gives -1 and the test fails, where the
    // unsigned size would wrap to a huge number. Browsing stops at the last tank, index 5 of six,
    // and does not wrap round.
    if (tankIndex < int(tanks.size()) - 1) {
        ++tankIndex;
        showTank(tankIndex);
    }
}

void MySceneManager::previousButton() {
    if (tankIndex >= 1) {
        --tankIndex;
        showTank(tankIndex);
    }
}

// Hides everything first, so at most one model and one card stay visible, and a number out of
// range leaves none. It does not move tankIndex, which saveButton reads, so the buttons change the
// index before calling it.
void MySceneManager::showTank(int tankNo) {
    for (auto& t : tanks) set_active(t, false);
    for (auto& s : tankStats) set_active(s, false);
    if (tankNo >= 0 && tankNo < int(tanks.size())) set_active(tanks[size_t(tankNo)], true);
    // Checked apart from the models, since the two lists may differ in length.
    if (tankNo >= 0 && tankNo < int(tankStats.size())) set_active(tankStats[size_t(tankNo)], true);
}

// Writes the kind of the tank shown. A gold tank not yet bought is not saved, whatever the
// screen lets through: a lock panel that misses the button on some screen shape must not
// hand out the tank for free. Pro tanks are charged (or refused) at the battle's start.
void MySceneManager::saveButton() {
    TankKind kind = kind_for_garage_index(tankIndex);
    const TankInfo& info = tank_info(kind);
    // A key never written reads as locked. Refusing is silent and leaves the earlier choice
    // stored; a Pro kind passes this test.
    if (info.availability == Availability::Gold && !is_unlocked(prefs().get_text(info.unlock_key, kLocked))) return;
    prefs().set_text(keys::TankName, kind_text(kind));
}

void MySceneManager::SetPlayerName(std::string name) { prefs().set_text(keys::PlayerName, name); }

void MySceneManager::Back() { load_scene(scenes::MainScreen); }

REGISTER_COMPONENT(MySceneManager, type) {
    type.setting("tanks", &MySceneManager::tanks)
        .setting("tankStats", &MySceneManager::tankStats)
        .setting("GoldText", &MySceneManager::GoldText)
        .setting("models", &MySceneManager::models)
        .setting("cards", &MySceneManager::cards)
        .setting("card", &MySceneManager::card)
        .setting("unlocks", &MySceneManager::unlocks)
        .setting("NotEnoughGold", &MySceneManager::NotEnoughGold)
        .setting("Unlockprevioustankfirst", &MySceneManager::Unlockprevioustankfirst)
        .operation("goldDisplay", &MySceneManager::goldDisplay)
        .operation("nextButton", &MySceneManager::nextButton)
        .operation("previousButton", &MySceneManager::previousButton)
        .operation("showTank", &MySceneManager::showTank)
        .operation("saveButton", &MySceneManager::saveButton)
        .operation("SetPlayerName", &MySceneManager::SetPlayerName)
        .operation("Back", &MySceneManager::Back);
}
