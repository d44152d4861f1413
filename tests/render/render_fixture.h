// An engine with the real renderer on SDL's offscreen video driver (GL on llvmpipe, no
// display), and a way to read back the pixels of a screenshot.
#pragma once
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/renderer.h"
#include "support/temp_folder.h"

// Pixels are held row by row from the top, four bytes each.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    struct Px {
        int r, g, b;
    };
    // Does no bounds check: x must be below w and y below h. In a picture 640 wide, (2, 1) starts
    // at byte (640 + 2) * 4 = 2568. Alpha is left out.
    Px at(int x, int y) const {
        size_t i = (size_t(y) * size_t(w) + size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
    static Picture load(const std::string& path) {
        Picture p;
        int n = 0;
        // The final 4 makes stb return RGBA whatever the file holds; n only receives the file's
        // own channel count. If loading fails, rgba stays empty and at() must not be called.
        unsigned char* d = stbi_load(path.c_str(), &p.w, &p.h, &n, 4);
        if (d) {
            p.rgba.assign(d, d + size_t(p.w) * size_t(p.h) * 4);
            stbi_image_free(d);
        }
        return p;
    }
};

// The tolerance is inclusive and applies to each channel alone: with 40, a target of 255 accepts
// 215 to 255.
inline bool near_color(Picture::Px p, int r, int g, int b, int tol = 40) {
    return std::abs(p.r - r) <= tol && std::abs(p.g - g) <= tol && std::abs(p.b - b) <= tol;
}

// A test calls start() before the other helpers, which use eng or renderer unchecked. The fixture
// owns the engine; renderer is a plain pointer set by start().
class RenderTest : public TempFolderTest {
protected:
    std::unique_ptr<Engine> eng;
    Renderer* renderer = nullptr;

    RenderTest() : TempFolderTest("render") {}
    void SetUp() override {
        logsink::set_echo(false);
        TempFolderTest::SetUp();
    }
    void TearDown() override {
        // The engine goes first, while the base fixture's folder is still set up.
        eng.reset();
        TempFolderTest::TearDown();
    }
    void start(int w = 640, int h = 360, bool offscreen = true) {
        EngineOptions o;
        o.fixed_dt = 1.0f / 60;
        eng = std::make_unique<Engine>(o);
        eng->clear_scene();
        RenderOptions ro;
        // TB_RENDER_WINDOWED=1 (under xvfb-run -a) draws the same tests in a real X window.
        ro.offscreen = offscreen && !std::getenv("TB_RENDER_WINDOWED");
        ro.width = w;
        ro.height = h;
        ro.vsync = false;
        renderer = &install_renderer(*eng, ro);
    }
    // Goes through an image file in the test's folder. When TB_KEEP_SHOTS names an existing
    // folder, a copy lands there too, replacing one of the same name.
    Picture shot(const std::string& name) {
        std::string path = (dir / name).string();
        EXPECT_TRUE(renderer->screenshot(path));
        if (const char* keep = std::getenv("TB_KEEP_SHOTS"))
            std::filesystem::copy_file(path, std::string(keep) + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
        return Picture::load(path);
    }
    Camera& camera(const std::string& name, Vec3 pos, Vec3 look_at) {
        auto& o = eng->create_object(name);
        o.set_position(pos);
        // Aiming comes after placing, since the direction depends on where the object stands.
        o.look_at(look_at);
        return o.add_component<Camera>();
    }
    // Unlit is the default so that a test can compare pixels with the exact colour it passed.
    MeshRenderer& mesh(const std::string& name, Primitive p, Vec3 pos, Color c, bool unlit = true,
                       Vec3 scale = {1, 1, 1}) {
        auto& o = eng->create_object(name);
        o.set_position(pos);
        o.local_scale = scale;
        auto& m = o.add_component<MeshRenderer>();
        m.primitive = int(p);
        m.color = c;
        m.material = unlit ? MeshRenderer::Unlit : MeshRenderer::Lit;
        return m;
    }
};
