// The renderer, a system in three rooms: the window with its OpenGL context (window.h),
// whose device events go to platform/input; the scene pass (scene_pass.h: shadows, cameras,
// meshes, fog); the UI pass (ui_pass.h: canvases, widgets, on-screen sticks, overlay).
#pragma once
#include <memory>
#include <string>

#include "platform/engine/engine.h"
#include "platform/render/render_system.h"

// The scene's "render" settings (scenes built in code can set them through settings()).
struct RenderSettings {
    Color ambient{0.35f, 0.37f, 0.42f, 1};
    Color fog_color{0.6f, 0.7f, 0.8f, 1};
    float fog_start = 0;
    float fog_end = 0;           // not past fog_start: no fog
    float shadow_distance = 50;  // how far from the main camera shadows reach
    int shadow_map_size = 2048;
    bool shadows = true;  // false: none drawn (not read from scenes; a slow page's last step)
    // Reads {"ambient": [r,g,b], "fog_color": [...], "fog_start": 30, "fog_end": 120,
    // "shadow_distance": 60, "shadow_map_size": 2048}; unknown keys are left to others.
    static RenderSettings from_json(const Json& render);
};

class Renderer : public EngineSystem {
public:
    explicit Renderer(const RenderOptions& options);
    ~Renderer() override;
    const char* name() const override { return "render"; }

    void on_scene_loaded(const Json& settings) override;
    void on_scene_unloading() override;
    void begin_frame() override;  // device events
    void end_frame() override;    // draws and shows the frame

    // Draws the current state into the back buffer without showing it.
    void draw();
    // Waits until the GPU has carried out everything drawn so far (benchmarks).
    void finish();
    // Makes every GL object anew (after the context was lost and given back).
    void rebuild_graphics();
    // Draws and writes a PNG of the whole window; false (logged) on failure.
    bool screenshot(const std::string& path);

    // Window size in layout pixels, and the GL drawable's size (larger on high-DPI screens).
    int width() const;
    int height() const;
    int drawable_width() const;
    int drawable_height() const;
    bool is_gles() const;
    bool offscreen() const;

    RenderSettings& settings();

    bool overlay_shown() const;
    void show_overlay(bool on);  // the frame-time overlay (F3)

    struct Stats {
        int cameras = 0;
        int draw_calls = 0;
        int instances = 0;
        int shadow_casters = 0;
        double frame_ms = 0;  // wall time between two frames
        double draw_ms = 0;   // CPU time of the last draw
    };
    const Stats& stats() const;

    struct Impl;

private:
    std::unique_ptr<Impl> p_;
};
