// The online tank chooser's mark, in the game's own scene with a real preference store: the
// stored tank's button takes the chosen colour with the frame round it, a tap moves both, and
// a number no button stores marks nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/tank_catalogue.h"
#include "menus/TankChoiceMark.h"
#include "menus/menus_fixture.h"
#include "platform/engine/engine.h"
#include "platform/prefs/preference_store.h"
#include "platform/ui/layout.h"

namespace {

constexpr int kChooserScene = 9;

class TankChoiceTest : public MenusTest {
protected:
    // A fresh run with `stored` as the stored "Tank" (none: never written), on the chooser
    // after its first frame.
    void open(std::optional<int> stored) {
        TearDown();
        SetUp();
        start(TB_SOURCE_DIR "/assets");
        if (stored) prefs().set_int("Tank", *stored);
        eng->load_scene_now(kChooserScene);
        eng->step_frame();
    }
    SceneObject* tank(int n) { return eng->find_path("/Canvas/Tanks/Tank" + std::to_string(n)); }
    static PixelRect rect(const SceneObject& o) { return ui::rect_of(o, 1280, 720); }
};

TEST_F(TankChoiceTest, TheStoredTankIsMarkedAndATapMovesTheMark) {
    struct Case {
        const char* name;
        std::optional<int> stored;
        std::optional<int> tapped;
        std::optional<int> marked;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, std::nullopt},
        {"tank 4 stored", 4, std::nullopt, 4},
        {"tank 4 stored, tank 1 tapped", 4, 1, 1},
        {"nothing stored, tank 0 tapped", std::nullopt, 0, 0},
        {"a number no button stores", 9, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.stored);
        auto* marker = eng->find_component<TankChoiceMark>();
        ASSERT_NE(marker, nullptr);
        ASSERT_TRUE(marker->Mark);
        const Color own = tank(tank_count() - 1)->get_component<Button>()->color;  // the last is never chosen here
        if (c.tapped) {
            ASSERT_TRUE(tank(*c.tapped)->get_component<Button>()->press());
            eng->step_frame();
            EXPECT_EQ(prefs().get_int("Tank", -1), *c.tapped);
        }
        for (int n = 0; n < tank_count(); ++n) {
            const Color& shown = tank(n)->get_component<Button>()->color;
            EXPECT_EQ(shown, c.marked == n ? marker->chosen_color : own) << "tank " << n;
        }
        SceneObject& frame = marker->Mark->object();
        ASSERT_EQ(frame.active_self(), c.marked.has_value());
        if (!c.marked) continue;
        PixelRect b = rect(*tank(*c.marked)), m = rect(frame);
        const float edge = marker->border * ui::scale_for(1280, 720);
        EXPECT_NEAR(m.x, b.x - edge, 0.5f);
        EXPECT_NEAR(m.y, b.y - edge, 0.5f);
        EXPECT_NEAR(m.w, b.w + 2 * edge, 0.5f);
        EXPECT_NEAR(m.h, b.h + 2 * edge, 0.5f);
        // The frame behind takes no tap from its button, even at the button's very edge.
        EXPECT_EQ(ui::button_at(b.x + 1, b.y + 1, 1280, 720), tank(*c.marked)->get_component<Button>());
    }
}

}  // namespace
