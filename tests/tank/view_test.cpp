/*
 * Steps small scenes built in code frame by frame and checks what the follow cameras, minimap,
 * overlays, self-hiding notice and turntable do to their objects. Tanks are bare objects, moved
 * where needed by a helper in the per-frame update, and the expected positions come from the
 * tank's position plus an offset. Frames have a fixed length of 1/60 s, so durations and angles
 * can be stated as frame counts. The turntable test also goes through the preference store, which
 * it fills before the first frame and reads back afterwards.
 */
#include <cmath>

#include "core/prefs_keys.h"
#include "tank/DisableTextGO.h"
#include "tank/MiniMapScript.h"
#include "tank/PlayerCamera.h"
#include "tank/PlayerCanvasNet.h"
#include "tank/playercanvas.h"
#include "tank/tankRotate.h"
#include "tank/tank_fixture.h"

namespace {

// Moves its object by a fixed step each frame, in the per-frame update, as a tank does.
class Mover : public Component {
public:
    // Units and degrees per frame, not per second: no frame time is multiplied in, so the distance
    // covered depends on the frame count alone.
    Vec3 step{0, 0, 0};
    float yaw_step = 0;
    void on_update() override {
        object().translate(step);
        object().rotate_degrees(kWorldUp, yaw_step);
    }
};

class View : public GameTest {};

}  // namespace

// Each frame leaves 0.9 of the gap, so after 10 frames 0.9^10, about 0.349, remains. A follow
// scaled by frame time would fail the pass at quarter speed.
TEST_F(View, FollowCameraClosesATenthOfTheGapEachFrameWhateverTheFrameTime) {
    for (float dt_scale : {1.0f, 0.25f}) {
        SCOPED_TRACE(dt_scale);
        eng->clear_scene();
        set_time_scale(dt_scale);  // frame time must not matter
        SceneObject& tank = object("Tank", {10, 0, 0});
        tank.tag = "Player";
        SceneObject& cam = object("PlayerCamera", {0, 0, -100});
        Quat rot = euler_degrees({40, 10, 0});
        cam.local_rotation = rot;
        cam.add_component<PlayerCamera>().offset = {0, 12, -9};
        Vec3 target = Vec3(10, 12, -9);
        float gap = distance(cam.position(), target);
        frames(10);
        float covered = 1 - distance(cam.position(), target) / gap;
        EXPECT_NEAR(covered, 1 - std::pow(0.9f, 10), 1e-4f) << "about 65% after 10 frames";
        // Compares the direction to the target now with the direction from the starting point; a
        // dot product of 1 means that the camera has not left the straight line between them.
        EXPECT_NEAR(glm::dot(glm::normalize(target - cam.position()), glm::normalize(target - Vec3(0, 0, -100))), 1,
                    1e-5f)
            << "straight towards the tank plus the offset";
        EXPECT_EQ(cam.rotation(), rot) << "the camera never turns";
    }
}

TEST_F(View, FollowCameraSearchesOnceAndStopsWhenItsTankIsDestroyed) {
    SceneObject& tank = object("Tank", {0, 0, 0});
    tank.tag = "Player";
    auto& mover = tank.add_component<Mover>();
    mover.step = {0.5f, 0, 0};
    SceneObject& cam = object("PlayerCamera", {0, 10, -10});
    cam.add_component<PlayerCamera>().offset = {0, 10, -10};
    frames(20);
    // The tank is at x = 10 after 20 frames. Closing a tenth of the gap per frame leaves the
    // camera trailing by about 4, so 3 is a loose lower bound.
    EXPECT_GT(cam.position().x, 3) << "follows the moving tank";
    eng->destroy(&tank);
    // The resting place is read one frame after the destroy, so a last step taken in that frame
    // does not count as movement.
    frames(1);
    Vec3 stopped = cam.position();
    SceneObject& other = object("NewTank", {50, 0, 0});
    other.tag = "Player";
    frames(30);
    EXPECT_EQ(cam.position(), stopped) << "stays at its last position and looks for no new tank";
}

// The single search is used up in the frame that runs before the tank exists; a matching tag that
// appears later goes unnoticed.
TEST_F(View, FollowCameraThatFoundNoTankInItsFirstLateUpdateNeverMoves) {
    SceneObject& cam = object("PlayerCamera", {1, 2, 3});
    cam.add_component<PlayerCamera>().offset = {0, 10, -10};
    frames(1);
    object("Tank", {20, 0, 0}).tag = "Player";
    frames(30);
    EXPECT_EQ(cam.position(), Vec3(1, 2, 3));
}

// Over 45 frames the tank climbs 2.25 and turns 135 degrees. The offsets are measured before the
// first frame and must hold in world axes, height included.
TEST_F(View, MinimapAndOverlayKeepTheirStartOffsetsExactlyWhileTheTankClimbsAndTurns) {
    SceneObject& tank = object("Tank", {3, 1, 4});
    auto& mover = tank.add_component<Mover>();
    mover.step = {0.1f, 0.05f, -0.2f};  // climbing
    mover.yaw_step = 3;
    SceneObject& camObj = object("PlayerCamera", {0, 30, -30});
    SceneObject& minimap = object("MiniMapCamera", {3, 40, 4});
    Quat map_rot = euler_degrees({90, 0, 0});
    minimap.local_rotation = map_rot;
    minimap.add_component<MiniMapScript>().player = tank.ref();
    // Half a unit off the tank's vertical axis, so an offset that turned with the tank would show
    // up as a changed position.
    SceneObject& canvas = object("TankCanvas", {3, 4, 4.5f});
    auto& pc = canvas.add_component<playercanvas>();
    pc.player = tank.ref();
    pc.playerCam = camObj.ref();
    Vec3 map_off = minimap.position() - tank.position();
    Vec3 canvas_off = canvas.position() - tank.position();
    frames(45);
    EXPECT_LT(glm::length(minimap.position() - tank.position() - map_off), 1e-4f);
    EXPECT_LT(glm::length(canvas.position() - tank.position() - canvas_off), 1e-4f);
    EXPECT_EQ(minimap.rotation(), map_rot) << "the minimap never turns";
    EXPECT_NEAR(glm::dot(canvas.forward(), glm::normalize(camObj.position() - canvas.position())), 1, 1e-5f)
        << "the overlay faces the camera";
}

TEST_F(View, OverlayWithoutItsTankChangesNothingNotEvenItsFacing) {
    SceneObject& tank = object("Tank", {0, 0, 0});
    SceneObject& camObj = object("PlayerCamera", {0, 30, -30});
    SceneObject& canvas = object("TankCanvas", {0, 3, 0});
    auto& pc = canvas.add_component<playercanvas>();
    pc.player = tank.ref();
    pc.playerCam = camObj.ref();
    frames(1);
    eng->destroy(&tank);
    frames(1);
    // Turned by hand once the tank is gone: an overlay still facing the camera would overwrite
    // these 77 degrees.
    canvas.set_rotation(euler_degrees({0, 77, 0}));
    Vec3 p = canvas.position();
    Quat r = canvas.rotation();
    frames(5);
    EXPECT_EQ(canvas.position(), p);
    EXPECT_EQ(canvas.rotation(), r);
}

// The canvas is a child of the tank, whose 30 turns of 5 degrees would carry it round by 150
// unless its world rotation is held.
TEST_F(View, OnlineOverlayFollowsItsTankButNeverTurnsWithIt) {
    SceneObject& tank = object("Tank", {0, 0, 0});
    auto& mover = tank.add_component<Mover>();
    mover.step = {0.2f, 0, 0};
    mover.yaw_step = 5;
    SceneObject& canvas = object("Canvas", {0, 3, 0}, &tank);
    canvas.local_rotation = euler_degrees({0, 20, 0});
    canvas.add_component<PlayerCanvasNet>();
    Quat start = canvas.rotation();
    frames(30);
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped.
    EXPECT_NEAR(std::fabs(glm::dot(canvas.rotation(), start)), 1, 1e-5f);
    EXPECT_NEAR(canvas.position().x, tank.position().x, 1e-4f);
}

TEST_F(View, SelfHidingNoticeFirstLastsItsSettingMinusOneThenOneSecondEachTime) {
    SceneObject& notice = object("Notice", {0, 0, 0});
    notice.add_component<DisableTextGO>().c = 3;
    auto shown_frames = [&] {
        int n = 0;
        // The cap ends the loop if the notice never hides; the longest expected run is about 121
        // frames.
        while (notice.active_self() && n < 1000) {
            frames(1);
            ++n;
        }
        return n;
    };
    // Counting down from 3 to below 1 takes 2 s (120 frames), plus the frame that hides it.
    EXPECT_NEAR(shown_frames(), 121, 1);
    notice.set_active(true);
    EXPECT_NEAR(shown_frames(), 61, 1) << "from 2 to below 1";

    notice.set_active(true);
    frames(10);
    set_time_scale(0);
    frames(300);
    EXPECT_TRUE(notice.active_self()) << "stays while the game is paused";
    set_time_scale(1);
    // 10 of the 61 frames had passed before the pause, and the 300 paused ones count for nothing,
    // which leaves 51.
    EXPECT_NEAR(shown_frames(), 51, 1) << "and counts on afterwards";
}

TEST_F(View, TurntableShowsTheSavedKindsModelAndTurnsFortyDegreesPerSecond) {
    struct Case {
        const char* name;
        int tokens;
        int shown;
        const char* name_after;
    };
    // An absent name shows model 0 and stays absent. BigHitTank needs a token: without one, model
    // 0 is shown and the saved name becomes BaseTank. Names match by case, so Rapidfiretank falls
    // back to model 0, yet its text is kept.
    for (Case c : {Case{nullptr, 0, 0, nullptr},
                   {"MissileLauncherTank", 0, 3, "MissileLauncherTank"},
                   {"BigHitTank", 0, 0, "BaseTank"},
                   {"BigHitTank", 1, 5, "BigHitTank"},
                   {"Rapidfiretank", 0, 0, "Rapidfiretank"}}) {
        SCOPED_TRACE(c.name ? c.name : "<absent>");
        eng->clear_scene();
        wipe_prefs();
        if (c.name) prefs().set_text(keys::TankName, c.name);
        prefs().set_int(keys::ProTokens, c.tokens);
        SceneObject& display = object("Display", {0, 0, 0});
        std::vector<SceneObject*> models;
        auto& tr = display.add_component<tankRotate>();
        for (int i = 0; i < 6; ++i) {
            SceneObject& m = object("Model" + std::to_string(i), {0, 0, 0}, &display);
            // All models start hidden, so the one found active was switched on by the turntable.
            m.set_active(false);
            models.push_back(&m);
            tr.tanks.push_back(m.ref());
        }
        frames(1);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(models[size_t(i)]->active_self(), i == c.shown) << "model " << i;
        // The fallback text tells a key that was never written from one holding a name.
        EXPECT_EQ(prefs().get_text(keys::TankName, "<absent>"), c.name_after ? c.name_after : "<absent>");
        EXPECT_EQ(prefs().get_int(keys::ProTokens, -1), c.tokens) << "no token is taken";
    }
    // Turning: 40 degrees per second about its own up axis; a second check adds a model.
    Quat start = engine().find_by_name("Display")->rotation();
    // The scene of the last case is still in place, with model 0 shown. 60 frames make one second,
    // hence 40 degrees.
    frames(60);
    float turned = glm::degrees(glm::angle(glm::inverse(start) * engine().find_by_name("Display")->rotation()));
    EXPECT_NEAR(turned, 40, 0.05f);
    prefs().set_text(keys::TankName, "RapidFireTank");
    // Called directly, because the changed name has to be looked up again; it switches on model 1
    // without hiding model 0.
    engine().find_by_name("Display")->get_component<tankRotate>()->tankcheck();
    EXPECT_TRUE(engine().find_by_name("Model1")->active_self());
    EXPECT_TRUE(engine().find_by_name("Model0")->active_self()) << "the earlier model stays shown";
}
