#include <set>

#include "core/tank_catalogue.h"
#include "platform/engine/template.h"
#include "platform/render/spinner.h"
#include "platform/render/virtual_joystick.h"
#include "platform/ui/widgets.h"
#include "render_fixture.h"

namespace {
const char* const kKinds[] = {"BaseTank",         "RapidFireTank", "OneShotOneKillTank", "MissileLauncherTank",
                              "DoubleBarrelTank", "BigHitTank"};

Color body_color(SceneObject& tank) {
    SceneObject* body = tank.find_child("Hull/Body");
    return body && body->get_component<MeshRenderer>() ? body->get_component<MeshRenderer>()->color : Color{};
}
}  // namespace

// The six reusable models: hull, two tracks, a turret with a barrel and a muzzle point in
// front of the barrel, each kind in its own colour and shape.
TEST(TankModels, EveryKindHasItsPartsAndItsOwnLook) {
    logsink::set_echo(false);
    Engine e{EngineOptions{}};
    e.clear_scene();
    std::set<std::tuple<float, float, float>> colours;
    std::set<size_t> part_counts;
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        SceneObject* t =
            e.instantiate(Template::find(std::string("TankModel_") + kind), {0, 0, 0}, identity_rotation());
        ASSERT_TRUE(t);
        for (const char* part : {"Hull", "TrackLeft", "TrackRight", "Turret", "Turret/Barrel", "Turret/Muzzle"})
            EXPECT_TRUE(t->find_child(part)) << "no " << part;
        SceneObject* turret = t->find_child("Turret");
        SceneObject* muzzle = t->find_child("Turret/Muzzle");
        if (!turret || !muzzle) continue;
        // The muzzle is ahead of the turret (the tank faces +Z) and above the hull.
        EXPECT_GT(muzzle->position().z, turret->position().z + 1.0f);
        EXPECT_GT(muzzle->position().y, 0.8f);
        std::vector<MeshRenderer*> parts;
        t->get_components_in_children(parts);
        EXPECT_GE(parts.size(), 8u);
        part_counts.insert(parts.size());
        Color c = body_color(*t);
        colours.insert({c.r, c.g, c.b});
        // Turning the turret carries the muzzle round with it.
        Vec3 before = muzzle->position();
        turret->local_rotation = euler_degrees({0, 90, 0});
        EXPECT_GT(muzzle->position().x, before.x + 1.0f);
    }
    EXPECT_EQ(colours.size(), 6u) << "two kinds share a hull colour";
    EXPECT_GE(part_counts.size(), 4u) << "the kinds are too alike";
}

// The demo scene: every catalogue kind's model on the floor, turning under its heading, and
// both sticks drawn.
TEST_F(RenderTest, DemoSceneShowsTheTanksAndBothSticks) {
    start(960, 540);
    eng->load_scene_now(10);
    ASSERT_EQ(eng->active_scene_name().empty(), false);
    std::vector<Quat> start_rot;
    std::set<std::pair<float, float>> places;
    for (const TankInfo& kind : tank_catalogue()) {
        SCOPED_TRACE(kind.text);
        SceneObject* t = eng->find_by_name("Tank_" + kind.text);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->active_in_hierarchy());
        ASSERT_TRUE(t->get_component<Spinner>());
        start_rot.push_back(t->rotation());
        places.insert({t->position().x, t->position().z});
        SceneObject* label = eng->find_by_name("Label_" + kind.text);
        ASSERT_TRUE(label);
        EXPECT_EQ(label->get_component_in_children<TextLabel>()->text, kind.title);
    }
    EXPECT_EQ(places.size(), tank_catalogue().size()) << "two models stand on one spot";
    for (int i = 0; i < 30; ++i) eng->step_frame();
    for (size_t i = 0; i < tank_catalogue().size(); ++i) {
        SceneObject* t = eng->find_by_name("Tank_" + tank_catalogue()[i].text);
        EXPECT_LT(std::abs(glm::dot(t->rotation(), start_rot[i])), 0.9999f)
            << tank_catalogue()[i].text << " did not turn";
    }
    Picture p = shot("demo.png");
    ASSERT_EQ(p.w, 960);
    // The drive stick's knob (white, at rest in its ring) in the bottom-left, the fire
    // stick's orange base filled round the right.
    float s = 540.f / 720.f;
    auto knob = p.at(int(230 * s), 540 - int(230 * s));
    EXPECT_GT(knob.r + knob.g + knob.b, 3 * 170) << "no drive knob";
    // Filled to 0.7 clockwise from twelve o'clock: three o'clock is filled, nine o'clock is not.
    auto filled = p.at(960 - int(230 * s) + int(75 * s), 540 - int(230 * s));
    auto empty = p.at(960 - int(230 * s) - int(75 * s), 540 - int(230 * s));
    EXPECT_GT(filled.r, filled.b + 60) << "no fire stick base";
    EXPECT_LT(empty.r, empty.b + 60) << "the fill went past 0.7";
    // Something other than sky and floor in the middle: the tanks.
    std::set<int> hues;
    for (int y = 200; y < 420; y += 4)
        for (int x = 100; x < 860; x += 4) {
            auto c = p.at(x, y);
            hues.insert((c.r / 32) * 64 + (c.g / 32) * 8 + c.b / 32);
        }
    EXPECT_GT(hues.size(), 25u);
}
