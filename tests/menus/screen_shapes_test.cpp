// The offline screens at every shape a phone or tablet has in landscape, from 4:3 to 21:9
// (support/screen_shapes.h says what holds at each).
#include "support/screen_shapes.h"

#include <gtest/gtest.h>

#include <string>

#include "menus/MySceneManager.h"
#include "menus/menus_fixture.h"
#include "platform/engine/engine.h"

namespace {

using screen_shapes::check_all_shapes;

// Assets come from the source tree, so the game's own scenes are loaded wherever the test binary
// runs.
class ScreenShapesTest : public MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        start(TB_SOURCE_DIR "/assets");
    }
    // One frame follows the load, so the shapes are checked on a scene that has already run once.
    void open(int scene) {
        eng->load_scene_now(scene);
        eng->step_frame();
    }
};

}  // namespace

TEST_F(ScreenShapesTest, MainScreenMapSelectionAndLoader) {
    // The first entry spells out its pair type and the others take it over.
    for (auto [scene, name] : {std::pair{0, "main screen"}, {7, "map selection"}, {2, "loader"}}) {
        open(scene);
        check_all_shapes(name);
    }
}

TEST_F(ScreenShapesTest, GarageWithEachTank) {
    open(8);
    auto* garage = eng->find_component<MySceneManager>();
    ASSERT_TRUE(garage);
    // The loop follows the garage's own tank list, so a tank added there is checked here too.
    for (int i = 0; i < int(garage->tanks.size()); ++i) {
        garage->showTank(i);
        check_all_shapes("garage, tank " + std::to_string(i));
    }
}

TEST_F(ScreenShapesTest, BattleHudAndItsMenus) {
    for (int map : {3, 4, 5, 6}) {
        open(map);
        std::string name = "map " + std::to_string(map);
        check_all_shapes(name + ", playing");
        for (const char* menu : {"/Menus/PauseMenu", "/Menus/ConfirmLeave", "/Menus/EndScreen"}) {
            SceneObject* m = eng->find_path(menu);
            ASSERT_NE(m, nullptr) << menu;
            // Each menu is switched off again before the next, so two of them are never checked on
            // top of each other.
            m->set_active(true);
            check_all_shapes(name + ", " + menu);
            m->set_active(false);
        }
    }
}
