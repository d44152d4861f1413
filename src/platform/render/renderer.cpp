#include "platform/render/renderer.h"

#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "platform/engine/app_life.h"
#include "platform/engine/frame_phases.h"
#include "platform/engine/log.h"
#include "platform/input/device_events.h"
#include "platform/input/joystick.h"
#include "platform/input/pointers.h"
#include "platform/render/camera.h"
#include "platform/render/gl.h"
#include "platform/render/render_scale.h"
#include "platform/render/scene_pass.h"
#include "platform/render/ui_pass.h"
#include "platform/render/virtual_joystick.h"
#include "platform/render/window.h"
#include "platform/ui/layout.h"

using namespace gl;

namespace {

// A missing key falls back silently, a malformed one with a warning. Alpha may be left out: [1, 0,
// 0] gives (1, 0, 0, 1).
Color read_color(const Json& j, const char* key, Color fallback) {
    if (!j.contains(key)) return fallback;
    const Json& v = j[key];
    // Every element a number: get<float>() on anything else throws past the scene loader.
    if (v.is_array() && (v.size() == 3 || v.size() == 4) &&
        std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_number(); })) {
        Color c{v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v.size() == 4 ? v[3].get<float>() : 1.f};
        return c;
    }
    log_warning("render settings: \"{}\" is not a colour [r, g, b]", key);
    return fallback;
}

float read_float(const Json& j, const char* key, float fallback) {
    if (!j.contains(key)) return fallback;
    if (j[key].is_number()) return j[key].get<float>();
    log_warning("render settings: \"{}\" is not a number", key);
    return fallback;
}

}  // namespace

RenderSettings RenderSettings::from_json(const Json& r) {
    RenderSettings s;
    if (!r.is_object()) return s;
    s.ambient = read_color(r, "ambient", s.ambient);
    s.fog_color = read_color(r, "fog_color", s.fog_color);
    s.fog_start = read_float(r, "fog_start", s.fog_start);
    s.fog_end = read_float(r, "fog_end", s.fog_end);
    s.shadow_distance = read_float(r, "shadow_distance", s.shadow_distance);
    // Clamped as a float: a huge value has no int to become.
    s.shadow_map_size = int(std::clamp(read_float(r, "shadow_map_size", float(s.shadow_map_size)), 256.f, 4096.f));
    return s;
}

// The renderer's rooms, built in this order and taken down in the other: the window and its
// context first, the device events, then the two passes that draw with the context.
struct Renderer::Impl {
    RenderOptions opts;
    RenderSettings settings;
    RenderWindow window;
    input::DeviceEvents devices;
    // Rebuilt whole when the graphics context comes back after a loss (a page's GPU reset):
    // every buffer, texture and program they hold died with the old one.
    std::optional<ScenePass> scene;
    std::optional<UiPass> ui;

    Stats stats;
    bool overlay = false;
    std::chrono::steady_clock::time_point last_frame = std::chrono::steady_clock::now();

    explicit Impl(const RenderOptions& o)
        : opts(o),
          window(o),
          scene(std::in_place, window.gles(), settings.shadow_map_size),
          ui(std::in_place, window.sdl_window(), window.context(), window.gles()) {}
    ~Impl() { window.make_current(); }  // the passes free their GL objects in this context

    void rebuild_passes() {
        window.make_current();
        ui.reset();
        scene.reset();
        scene.emplace(window.gles(), settings.shadow_map_size);
        ui.emplace(window.sdl_window(), window.context(), window.gles());
    }
    void poll_events();
    void window_event(const SDL_Event& e);
    void layout_joysticks();
    void draw();
};

// Where each on-screen stick sits for this window size, from the first enabled joystick of each.
void Renderer::Impl::layout_joysticks() {
    Vec2 ws = window.size();
    input::StickLayout none;
    // A joystick whose layout is not shown leaves its place open for the next enabled one of the
    // same stick.
    input::StickLayout found[input::kStickCount] = {none, none};
    for (auto* j : Engine::instance().find_components<VirtualJoystick>())
        if (j->enabled() && !found[int(j->stick())].shown) found[int(j->stick())] = j->layout_for(ws.x, ws.y);
    // Sets each stick, found or not, so that one whose joystick has gone gets the default layout
    // instead of keeping its old place.
    for (int i = 0; i < input::kStickCount; ++i) input::pad().set_layout(input::Stick(i), found[i]);
}

void Renderer::Impl::poll_events() {
    Vec2 ws = window.size();
    ui::set_screen_size(ws.x, ws.y);
    layout_joysticks();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        ui->feed(e);
        window_event(e);
        devices.handle(e, window.size());
    }
    devices.end_of_events();
}

// What the window itself answers: closing, resizing, and F3 for the frame-time overlay.
void Renderer::Impl::window_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: Engine::instance().quit(); break;
    // A phone sends the app away and back; a desktop window is minimised and restored.
    case SDL_APP_WILLENTERBACKGROUND: app_life::sent_away(); break;
    case SDL_APP_DIDENTERFOREGROUND: app_life::came_back(); break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) app_life::sent_away();
        if (e.window.event == SDL_WINDOWEVENT_RESTORED) app_life::came_back();
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            Vec2 ws = window.size();
            ui::set_screen_size(ws.x, ws.y);
            layout_joysticks();
        }
        break;
    case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_F3 && !e.key.repeat) overlay = !overlay;
        break;
    default: break;
    }
}

void Renderer::Impl::draw() {
    auto t0 = std::chrono::steady_clock::now();
    window.make_current();
    stats.draw_calls = 0;

    std::vector<Camera*> cameras;
    for (Camera* c : Engine::instance().find_components<Camera>())
        if (c->enabled()) cameras.push_back(c);
    std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    stats.cameras = int(cameras.size());

    {
        frame_phases::Timer t(frame_phases::Scene);
        scene->draw(cameras, window.drawable_size(), settings, stats);
    }
    {
        frame_phases::Timer t(frame_phases::Interface);
        ui->draw(cameras, window.size(), stats, overlay);
    }
    stats.draw_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// ---------------------------------------------------------------- Renderer

Renderer::Renderer(const RenderOptions& options) : p_(std::make_unique<Impl>(options)) {}
Renderer::~Renderer() = default;

#ifdef __EMSCRIPTEN__
namespace {
constexpr int kPageShadowMap = 1024;  // texels a side
}
#endif

void Renderer::on_scene_loaded(const Json& settings) {
    p_->settings = RenderSettings::from_json(settings.is_object() && settings.contains("render") ? settings["render"]
                                                                                                 : Json::object());
#ifdef __EMSCRIPTEN__
    // A phone's view is a thousand device pixels tall at most: a map of 1024 texels keeps the
    // shadows' edges within a pixel or two, at a quarter of what 2048 costs a CPU renderer.
    p_->settings.shadow_map_size = std::min(p_->settings.shadow_map_size, kPageShadowMap);
#endif
}

void Renderer::on_scene_unloading() {
    input::pointers().forget();
    input::pad().release_all();
}

namespace {
bool g_context_restored = false;  // set by the page between two frames

#ifdef __EMSCRIPTEN__
// The page's render scale: the screen's pixel ratio held at 2 and, unless the run is one of
// fixed steps (whose pictures must repeat), adapted to how long frames take.
struct PageRenderScale {
    RenderScale scale;
    bool adaptive;
    PageRenderScale()
        : scale(float(EM_ASM_DOUBLE({ return (typeof devicePixelRatio == 'number' && devicePixelRatio) || 1; }))),
          adaptive(!Engine::instance().options().fixed_dt) {
        apply();
    }
    void frame(double ms) {
        if (adaptive && scale.frame(float(ms))) {
            apply();
            log_info("render: {:.2f} device pixels per CSS pixel{}", scale.value(), scale.shadows() ? "" : ", no shadows");
        }
    }
    // SDL reads the ratio again on a resize of the page.
    void apply() const {
        EM_ASM({
            Module['tbRenderScale'] = $0;
            window.dispatchEvent(new Event('resize'));
        }, scale.value());
    }
};
std::optional<PageRenderScale> g_page_scale;
#endif
}  // namespace

void Renderer::begin_frame() {
    if (g_context_restored) {
        g_context_restored = false;
        rebuild_graphics();
    }
    p_->poll_events();
}

void Renderer::rebuild_graphics() {
    p_->rebuild_passes();
    log_info("render: graphics rebuilt");
}

void Renderer::end_frame() {
    auto now = std::chrono::steady_clock::now();
    p_->stats.frame_ms = std::chrono::duration<double, std::milli>(now - p_->last_frame).count();
    p_->last_frame = now;
#ifdef __EMSCRIPTEN__
    if (g_page_scale) {
        g_page_scale->frame(p_->stats.frame_ms);
        p_->settings.shadows = g_page_scale->scale.shadows();
    }
#endif
    p_->draw();
    frame_phases::Timer t(frame_phases::Present);
    p_->window.show_frame();
}

void Renderer::draw() { p_->draw(); }

void Renderer::finish() { glFinish(); }

bool Renderer::screenshot(const std::string& path) {
    // The back buffer's contents are undefined after a swap, so the frame is drawn again before
    // reading. This also makes the context current for the GL calls below.
    p_->draw();
    int w = drawable_width(), h = drawable_height();
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
    // Rows are read without padding, as the w * 4 stride below expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL's rows start at the bottom; a PNG's at the top.
    std::vector<unsigned char> flipped(pixels.size());
    size_t row = size_t(w) * 4;
    // With h = 720, PNG row 0 is copied from GL row 719 and row 719 from GL row 0.
    for (int y = 0; y < h; ++y) std::copy_n(&pixels[size_t(h - 1 - y) * row], row, &flipped[size_t(y) * row]);
    for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;  // the window is opaque
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    // The error code keeps this from throwing; a directory that cannot be made shows up as the
    // failed write below.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!stbi_write_png(path.c_str(), w, h, 4, flipped.data(), int(row))) {
        log_error("screenshot: cannot write \"{}\"", path);
        return false;
    }
    log_info("screenshot: wrote {} ({}x{})", path, w, h);
    return true;
}

int Renderer::width() const { return int(p_->window.size().x); }
int Renderer::height() const { return int(p_->window.size().y); }
int Renderer::drawable_width() const { return int(p_->window.drawable_size().x); }
int Renderer::drawable_height() const { return int(p_->window.drawable_size().y); }
bool Renderer::is_gles() const { return p_->window.gles(); }
bool Renderer::offscreen() const { return p_->window.offscreen(); }
RenderSettings& Renderer::settings() { return p_->settings; }
bool Renderer::overlay_shown() const { return p_->overlay; }
void Renderer::show_overlay(bool on) { p_->overlay = on; }
const Renderer::Stats& Renderer::stats() const { return p_->stats; }

#ifdef __EMSCRIPTEN__
extern "C" EMSCRIPTEN_KEEPALIVE void tb_graphics_restored() { g_context_restored = true; }

// The page keeps a lost context restorable (it cancels the loss); when the browser gives it
// back, the next frame rebuilds everything drawn with it.
EM_JS(void, tb_watch_context_restore, (), {
    Module['canvas'].addEventListener('webglcontextrestored', function() { _tb_graphics_restored(); });
});
#endif

Renderer& install_renderer(Engine& engine, const RenderOptions& options) {
    Renderer& r = engine.add_system<Renderer>(options);
#ifdef __EMSCRIPTEN__
    ui::set_scale_limits(0.5f, 1.0f);  // the window is the page, in CSS pixels
    app_life::watch_page();
    tb_watch_context_restore();
    g_page_scale.emplace();
#endif
    ui::set_screen_size(float(r.width()), float(r.height()));
    r.on_scene_loaded(engine.scene_settings());
    return r;
}

bool save_screenshot(Engine& engine, const std::string& path) {
    if (Renderer* r = engine.system<Renderer>()) return r->screenshot(path);
    log_warning("screenshot: headless, nothing is drawn; \"{}\" not written", path);
    return false;
}
