#include "platform/render/directional_light.h"
#include "platform/render/shaders.h"
#include "platform/ui/widgets.h"
#include "render_fixture.h"

// A lit floor under a box with the sun overhead: the floor is bright away from the box,
// darker in its shadow; faces turned from the light get only the ambient light; far
// things fade into the fog; and an unlit mesh keeps its colour exactly.
TEST_F(RenderTest, LightShadowsAndFog) {
    start(640, 360);
    auto& cam = camera("Camera", {0, 12, -12}, {0, 0, 0});
    cam.clear_color = {0, 0, 0, 1};
    auto& sun = eng->create_object("Sun");
    sun.set_rotation(euler_degrees({90, 0, 0}));  // straight down
    sun.add_component<DirectionalLight>().color = {1, 1, 1, 1};
    renderer->settings().ambient = {0.2f, 0.2f, 0.2f, 1};
    mesh("Floor", Primitive::Plane, {0, 0, 0}, {1, 1, 1, 1}, false, {40, 1, 40});
    mesh("Block", Primitive::Box, {-4, 3, 0}, {1, 1, 1, 1}, false, {3, 0.5f, 3});
    mesh("Marker", Primitive::Sphere, {5, 1, 0}, {0, 1, 1, 1}, true);
    eng->step_frame();

    // Screen positions of world points through the camera.
    float aspect = 640.f / 360.f;
    Mat4 vp = cam.projection_matrix(aspect) * cam.view_matrix();
    auto px = [&](Vec3 w) {
        Vec4 c = vp * Vec4(w, 1);
        return std::pair<int, int>{int((c.x / c.w * 0.5f + 0.5f) * 640), int((0.5f - c.y / c.w * 0.5f) * 360)};
    };
    Picture p = shot("lit.png");
    auto [sx, sy] = px({-4, 0, 0});  // floor under the block (the view sees past the block to it)
    auto [lx, ly] = px({2, 0, 0});   // open floor at the same depth
    auto shade = p.at(sx, sy), lit = p.at(lx, ly);
    EXPECT_GT(lit.r, 230) << "the sun does not light the floor";
    EXPECT_LT(shade.r, 90) << "no shadow under the block";
    EXPECT_GT(shade.r, 30) << "ambient light is missing";
    auto [mx, my] = px({5, 1, 0});
    EXPECT_TRUE(near_color(p.at(mx, my), 0, 255, 255, 3)) << "an unlit mesh changed colour";

    // Fog: the open floor fades to the fog colour with distance.
    renderer->settings().fog_color = {1, 0, 0, 1};
    renderer->settings().fog_start = 5;
    renderer->settings().fog_end = 10;
    Picture f = shot("fog.png");
    auto fogged = f.at(lx, ly);  // about 19 units from the camera: all fog
    EXPECT_TRUE(near_color(fogged, 255, 0, 0, 10));
}

// A world canvas (an enemy's health bar) sits above its object in the view and shows its
// fill; turned away from the camera it is still drawn the right way round.
TEST_F(RenderTest, WorldCanvasFollowsItsObject) {
    start(640, 360);
    auto& cam = camera("Camera", {0, 0, -10}, {0, 0, 0});
    cam.clear_color = {0, 0, 0, 1};
    cam.is_main = true;
    auto& enemy = eng->create_object("Enemy");
    enemy.set_position({3, 0, 0});
    auto& bar = eng->create_object("HealthBar", &enemy);
    bar.local_position = {0, 2, 0};
    auto& c = bar.add_component<Canvas>();
    c.mode = Canvas::World;
    c.world_size = {2, 0.5f};
    auto& fill = eng->create_object("Fill", &bar);
    auto& r = fill.add_component<UiRect>();
    r.anchor_min = {0, 0};
    r.anchor_max = {1, 1};
    r.size = {0, 0};
    auto& img = fill.add_component<Image>();
    img.color = {0, 1, 0, 1};
    img.fill_amount = 0.5f;
    eng->step_frame();

    Mat4 vp = cam.projection_matrix(640.f / 360.f) * cam.view_matrix();
    auto px = [&](Vec3 w) {
        Vec4 q = vp * Vec4(w, 1);
        return std::pair<int, int>{int((q.x / q.w * 0.5f + 0.5f) * 640), int((0.5f - q.y / q.w * 0.5f) * 360)};
    };
    for (float yaw : {0.f, 180.f}) {
        SCOPED_TRACE(yaw);
        bar.set_rotation(euler_degrees({0, yaw, 0}));
        Picture p = shot("world_canvas.png");
        auto [lx, ly] = px({3 - 0.5f, 2, 0});  // left half: filled
        auto [rx, ry] = px({3 + 0.5f, 2, 0});  // right half: empty
        EXPECT_TRUE(near_color(p.at(lx, ly), 0, 255, 0, 10));
        EXPECT_TRUE(near_color(p.at(rx, ry), 0, 0, 0, 10));
    }
    // Behind the camera: not drawn at all.
    enemy.set_position({0, 0, -20});
    Picture p = shot("behind.png");
    int green = 0;
    for (int y = 0; y < 360; y += 2)
        for (int x = 0; x < 640; x += 2)
            if (p.at(x, y).g > 100) ++green;
    EXPECT_EQ(green, 0);
}

// The phones' dialect: the same renderer on an OpenGL ES 3.0 context draws the same scene.
TEST_F(RenderTest, OpenGlEsContextDrawsTheSameScene) {
    EngineOptions o;
    o.fixed_dt = 1.0f / 60;
    eng = std::make_unique<Engine>(o);
    eng->clear_scene();
    RenderOptions ro;
    ro.offscreen = true;
    ro.width = 320;
    ro.height = 180;
    ro.gles = true;
    renderer = &install_renderer(*eng, ro);
    ASSERT_TRUE(renderer->is_gles()) << "no ES context on this machine";
    auto& cam = camera("Camera", {0, 10, -10}, {0, 0, 0});
    cam.clear_color = {0, 0, 1, 1};
    mesh("Box", Primitive::Box, {0, 0, 0}, {1, 0, 0, 1}, true, {2, 2, 2});
    auto& sun = eng->create_object("Sun");
    sun.set_rotation(euler_degrees({60, 0, 0}));
    sun.add_component<DirectionalLight>();
    mesh("Floor", Primitive::Plane, {0, -1, 0}, {1, 1, 1, 1}, false, {30, 1, 30});
    eng->step_frame();
    Picture p = shot("es.png");
    EXPECT_TRUE(near_color(p.at(160, 90), 255, 0, 0, 5));
    EXPECT_TRUE(near_color(p.at(160, 5), 0, 0, 255, 5));
}

// A mesh built in code draws like a primitive, and can be swapped and freed while drawn.
TEST_F(RenderTest, MeshBuiltInCode) {
    start(320, 180);
    camera("Camera", {0, 0, -5}, {0, 0, 0}).clear_color = {0, 0, 0, 1};
    auto tri = std::make_shared<Mesh>();
    // A triangle facing the camera (its normal towards -Z), covering the centre.
    tri->add_triangle({-2, -2, 0}, {0, 2, 0}, {2, -2, 0});
    auto& r = mesh("Tri", Primitive::Box, {0, 0, 0}, {1, 1, 0, 1}, true);
    r.mesh = tri;
    tri.reset();
    eng->step_frame();
    EXPECT_TRUE(near_color(shot("tri.png").at(160, 100), 255, 255, 0, 3)) << "a mesh built in code faces the wrong way";
    r.mesh.reset();  // back to its primitive (a unit box), the triangle freed
    r.object().local_scale = {0.5f, 0.5f, 0.5f};
    eng->step_frame();
    Picture p = shot("box.png");
    EXPECT_TRUE(near_color(p.at(160, 90), 255, 255, 0, 3));
    EXPECT_TRUE(near_color(p.at(160, 40), 0, 0, 0, 3));
}

// A scene's render settings of the wrong kind are warned about and left at their defaults;
// none may throw past the scene loader or reach a conversion it cannot make.
TEST(RenderSettingsFile, WrongKindsKeepTheDefaults) {
    logsink::set_echo(false);
    const RenderSettings def;
    struct Case {
        const char* json;
        const char* warning;
    };
    const Case cases[] = {
        {R"({"ambient": ["a", 0, 0]})", "\"ambient\" is not a colour"},
        {R"({"fog_color": [1, null, 0]})", "\"fog_color\" is not a colour"},
        {R"({"ambient": [1, 1]})", "\"ambient\" is not a colour"},
        {R"({"fog_start": "near"})", "\"fog_start\" is not a number"},
        {R"({"shadow_map_size": true})", "\"shadow_map_size\" is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        logsink::clear();
        RenderSettings s = RenderSettings::from_json(Json::parse(c.json));
        EXPECT_TRUE(logsink::contains(c.warning));
        EXPECT_EQ(s.ambient.r, def.ambient.r);
        EXPECT_EQ(s.fog_color.g, def.fog_color.g);
        EXPECT_EQ(s.fog_start, def.fog_start);
        EXPECT_EQ(s.shadow_map_size, def.shadow_map_size);
    }
    EXPECT_EQ(RenderSettings::from_json(Json::parse(R"({"shadow_map_size": 1e30})")).shadow_map_size, 4096);
    EXPECT_EQ(RenderSettings::from_json(Json::parse(R"({"shadow_map_size": -1e30})")).shadow_map_size, 256);
}
