#include "platform/render/renderer.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <imgui_stdlib.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/engine/log.h"
#include "platform/input/input.h"
#include "platform/input/joystick.h"
#include "platform/input/pointers.h"
#include "platform/render/camera.h"
#include "platform/render/directional_light.h"
#include "platform/render/gl.h"
#include "platform/render/gl_program.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/shaders.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif
#include "platform/render/ui_draw.h"
#include "platform/render/virtual_joystick.h"
#include "platform/ui/layout.h"

using namespace gl;

namespace {

constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
constexpr float kFontAtlasSize = 40;

struct Instance {
    float model[16];
    float color[4];
    float unlit;
    float normal[9];  // inverse transpose of the model's upper 3 x 3
};
static_assert(sizeof(Instance) == 30 * sizeof(float));

// One set of instances of a mesh with its own buffer and vertex array.
struct InstanceSet {
    GLuint vao = 0, vbo = 0;
    size_t capacity = 0;
    std::vector<Instance> items;
    std::vector<Vec4> bounds;      // world bounding sphere of each item: centre, radius
    std::vector<Instance> visible; // the items one view draws
};

// What a view keeps: inside its frustum and at least a pixel or so across.
struct ViewCull {
    Vec4 planes[6];
    bool orthographic = false;
    float pixels_per_unit = 0;     // at distance 1 (perspective) or anywhere (orthographic)
    float min_pixels = 0;          // 0: no size test

    ViewCull(const Mat4& vp, bool ortho, float proj_y, float viewport_h, float min_px)
        : orthographic(ortho), pixels_per_unit(proj_y * viewport_h * 0.5f), min_pixels(min_px) {
        Mat4 t = glm::transpose(vp);  // rows of vp
        planes[0] = t[3] + t[0];
        planes[1] = t[3] - t[0];
        planes[2] = t[3] + t[1];
        planes[3] = t[3] - t[1];
        planes[4] = t[3] + t[2];
        planes[5] = t[3] - t[2];
        for (auto& p : planes) p /= glm::length(Vec3(p));
        view_row = t[3];
    }
    bool keeps(const Vec4& b) const {
        Vec3 c(b);
        for (auto& p : planes)
            if (glm::dot(Vec3(p), c) + p.w < -b.w) return false;
        if (min_pixels > 0) {
            float w = orthographic ? 1.f : std::max(1e-3f, glm::dot(Vec3(view_row), c) + view_row.w);
            if (b.w * pixels_per_unit / w < min_pixels) return false;
        }
        return true;
    }

private:
    Vec4 view_row{0};
};

struct GpuMesh {
    std::weak_ptr<const Mesh> source;
    GLuint vertices = 0, indices = 0;
    GLsizei index_count = 0;
    Vec3 centre{0};
    float radius = 0;
    InstanceSet opaque, transparent, casters;
    bool used = false;
};

Color read_color(const Json& j, const char* key, Color fallback) {
    if (!j.contains(key)) return fallback;
    const Json& v = j[key];
    if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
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
    s.shadow_map_size = std::clamp(int(read_float(r, "shadow_map_size", float(s.shadow_map_size))), 256, 4096);
    return s;
}

struct Renderer::Impl {
    RenderOptions opts;
    std::string runtime_dir;  // made for this run; removed at the end
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool gles = false;
    bool imgui_ready = false;
    render_ui::Fonts fonts;

    ShaderProgram mesh_program, shadow_program;
    std::unordered_map<const Mesh*, GpuMesh> meshes;
    GLuint shadow_fbo = 0, shadow_texture = 0;
    int shadow_size = 0;
    std::map<std::string, GLuint> sprites;

    RenderSettings settings;
    Stats stats;
    bool overlay = false;
    std::chrono::steady_clock::time_point last_frame{};

    // Device input
    SDL_GameController* pad_device = nullptr;

    explicit Impl(const RenderOptions& o) : opts(o) {}
    ~Impl();

    void open();
    void create_gl_objects();
    void ensure_shadow_map(int size);

    // events
    void poll_events();
    void handle(const SDL_Event& e);
    void key(SDL_Keycode k, bool down, bool repeat);
    void layout_joysticks();
    Vec2 window_size() const {
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        return {float(w), float(h)};
    }
    Vec2 drawable_size() const {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        return {float(w), float(h)};
    }

    // drawing
    void draw();
    void collect();
    GpuMesh& gpu_mesh(const std::shared_ptr<const Mesh>& m);
    void upload(InstanceSet& set, const std::vector<Instance>& items);
    void draw_visible(const GpuMesh& gm, InstanceSet& set, const ViewCull& cull);
    void draw_ui(const std::vector<Camera*>& cameras);
    void draw_world_canvas(ImDrawList* dl, const render_ui::Painter& painter, Canvas& c, Camera& cam);
    void draw_joysticks(ImDrawList* dl, float scale);
    void draw_editor(float scale);
    void draw_overlay();
    ImTextureID sprite_texture(const std::string& path);
};

// ---------------------------------------------------------------- set-up

#if defined(__SANITIZE_ADDRESS__)
// Mesa unloads its GL driver before the leak check at exit, which then takes the driver's
// live blocks for leaks it cannot name. Kept loaded, the check sees them reachable.
static void keep_gl_driver_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (std::strstr(info->dlpi_name, "_dri.so") || std::strstr(info->dlpi_name, "libgallium"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#endif

void Renderer::Impl::open() {
    if (opts.offscreen) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        // Mesa's EGL asks for a runtime folder; any private temporary one will do.
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            auto dir = std::filesystem::temp_directory_path() / ("tb-runtime-" + std::to_string(::getpid()));
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
            runtime_dir = dir.string();
        }
    }
    // Touches and the mouse are told apart: each finger is its own pointer.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(std::string("cannot start video: ") + SDL_GetError());
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) log_warning("render: no gamepad support: {}", SDL_GetError());

    auto try_context = [this](bool es) -> bool {
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, es ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, es ? 0 : 3);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (!opts.offscreen) flags |= SDL_WINDOW_SHOWN;
        window = SDL_CreateWindow(opts.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, opts.width, opts.height, flags);
        if (!window) return false;
        context = SDL_GL_CreateContext(window);
        if (!context) {
            SDL_DestroyWindow(window);
            window = nullptr;
            return false;
        }
        gles = es;
        return true;
    };
    if (!try_context(opts.gles) && !try_context(!opts.gles))
        throw std::runtime_error(std::string("cannot open an OpenGL window: ") + SDL_GetError());
    SDL_GL_MakeCurrent(window, context);
#if defined(__SANITIZE_ADDRESS__)
    keep_gl_driver_loaded();
#endif
    const char* missing = nullptr;
    if (!gl::load(&missing)) throw std::runtime_error(std::string("OpenGL function missing: ") + (missing ? missing : "?"));
    if (SDL_GL_SetSwapInterval(opts.vsync ? 1 : 0) != 0 && opts.vsync) log_warning("render: no vsync: {}", SDL_GetError());
    log_info("render: {} window {}x{}, {} on {}", opts.offscreen ? "offscreen" : "on-screen", opts.width, opts.height,
             reinterpret_cast<const char*>(glGetString(GL_VERSION)), reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    // Dear ImGui: draw lists, fonts and the text editor of input fields.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    auto add_font = [&io](const char* file) -> ImFont* {
        std::string path = std::string(kFontDir) + file;
        if (!std::filesystem::exists(path)) return nullptr;
        return io.Fonts->AddFontFromFileTTF(path.c_str(), kFontAtlasSize);
    };
    fonts.regular = add_font("DejaVuSans.ttf");
    if (!fonts.regular) {
        log_warning("render: DejaVu fonts not found under {}; using the built-in font", kFontDir);
        ImFontConfig cfg;
        cfg.SizePixels = kFontAtlasSize;
        fonts.regular = io.Fonts->AddFontDefault(&cfg);
    }
    fonts.bold = add_font("DejaVuSans-Bold.ttf");
    fonts.italic = add_font("DejaVuSans-Oblique.ttf");
    fonts.bold_italic = add_font("DejaVuSans-BoldOblique.ttf");
    io.FontDefault = fonts.regular;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    ImGui_ImplOpenGL3_Init(gles ? "#version 300 es" : "#version 330 core");
    imgui_ready = true;
    // On a phone the on-screen keyboard comes up over the field being edited.
    input::pointers().on_edit_started = [](const PixelRect& r) {
        SDL_Rect sr{int(r.x), int(r.y), int(r.w), int(r.h)};
        SDL_SetTextInputRect(&sr);
        SDL_StartTextInput();
    };
    input::pointers().on_edit_finished = [] { SDL_StopTextInput(); };

    create_gl_objects();
    last_frame = std::chrono::steady_clock::now();
}

void Renderer::Impl::create_gl_objects() {
    auto dialect = gles ? shaders::Dialect::Es300 : shaders::Dialect::Desktop330;
    std::string err;
    if (!mesh_program.build(shaders::kMeshVertex, shaders::kMeshFragment, dialect, &err))
        throw std::runtime_error("mesh shader: " + err);
    if (!shadow_program.build(shaders::kShadowVertex, shaders::kShadowFragment, dialect, &err))
        throw std::runtime_error("shadow shader: " + err);
    ensure_shadow_map(settings.shadow_map_size);
}

void Renderer::Impl::ensure_shadow_map(int size) {
    if (size == shadow_size && shadow_fbo) return;
    if (shadow_fbo) glDeleteFramebuffers(1, &shadow_fbo);
    if (shadow_texture) glDeleteTextures(1, &shadow_texture);
    glGenTextures(1, &shadow_texture);
    glBindTexture(GL_TEXTURE_2D, shadow_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadow_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_texture, 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) log_error("render: the shadow map framebuffer is incomplete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shadow_size = size;
}

Renderer::Impl::~Impl() {
    input::pointers().on_edit_started = nullptr;
    input::pointers().on_edit_finished = nullptr;
    if (context) {
        SDL_GL_MakeCurrent(window, context);
        for (auto& [k, gm] : meshes) {
            for (InstanceSet* s : {&gm.opaque, &gm.transparent, &gm.casters}) {
                glDeleteVertexArrays(1, &s->vao);
                glDeleteBuffers(1, &s->vbo);
            }
            glDeleteBuffers(1, &gm.vertices);
            glDeleteBuffers(1, &gm.indices);
        }
        for (auto& [k, t] : sprites)
            if (t) glDeleteTextures(1, &t);
        if (shadow_fbo) glDeleteFramebuffers(1, &shadow_fbo);
        if (shadow_texture) glDeleteTextures(1, &shadow_texture);
        mesh_program.destroy();
        shadow_program.destroy();
    }
    if (imgui_ready) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    if (pad_device) SDL_GameControllerClose(pad_device);
    if (context) SDL_GL_DeleteContext(context);
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (!runtime_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtime_dir, ec);
        unsetenv("XDG_RUNTIME_DIR");
    }
}

// ---------------------------------------------------------------- device input

void Renderer::Impl::layout_joysticks() {
    Vec2 ws = window_size();
    input::StickLayout none;
    input::StickLayout found[input::kStickCount] = {none, none};
    for (auto* j : Engine::instance().find_components<VirtualJoystick>())
        if (j->enabled() && !found[int(j->stick())].shown) found[int(j->stick())] = j->layout_for(ws.x, ws.y);
    for (int i = 0; i < input::kStickCount; ++i) input::pad().set_layout(input::Stick(i), found[i]);
}

void Renderer::Impl::poll_events() {
    Vec2 ws = window_size();
    ui::set_screen_size(ws.x, ws.y);
    layout_joysticks();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (imgui_ready) ImGui_ImplSDL2_ProcessEvent(&e);
        handle(e);
    }
    // The gamepad's sticks are read as they are now, not from motion events.
    if (pad_device) {
        const float dz = 0.15f;
        input::pad().set_gamepad(input::Stick::Drive,
                                 input::stick_from_gamepad(SDL_GameControllerGetAxis(pad_device, SDL_CONTROLLER_AXIS_LEFTX),
                                                           SDL_GameControllerGetAxis(pad_device, SDL_CONTROLLER_AXIS_LEFTY), dz));
        input::pad().set_gamepad(input::Stick::Fire,
                                 input::stick_from_gamepad(SDL_GameControllerGetAxis(pad_device, SDL_CONTROLLER_AXIS_RIGHTX),
                                                           SDL_GameControllerGetAxis(pad_device, SDL_CONTROLLER_AXIS_RIGHTY), dz));
    }
    // A focused field that went away (hidden, destroyed) ends its edit.
    input::pointers().check_editing();
    input::pad().write_axes();
}

void Renderer::Impl::handle(const SDL_Event& e) {
    Vec2 ws = window_size();
    switch (e.type) {
    case SDL_QUIT:
        Engine::instance().quit();
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            ui::set_screen_size(ws.x, ws.y);
            layout_joysticks();
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            input::pad().release_all();  // keys released while away would stick otherwise
            input::pointers().release_all();
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
            input::pointers().down(input::kMousePointer, {float(e.button.x), float(e.button.y)});
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID) input::pointers().move(input::kMousePointer, {float(e.motion.x), float(e.motion.y)});
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
            input::pointers().up(input::kMousePointer, {float(e.button.x), float(e.button.y)});
        break;
    case SDL_FINGERDOWN:
        input::pointers().down(int64_t(e.tfinger.fingerId), {e.tfinger.x * ws.x, e.tfinger.y * ws.y});
        break;
    case SDL_FINGERMOTION:
        input::pointers().move(int64_t(e.tfinger.fingerId), {e.tfinger.x * ws.x, e.tfinger.y * ws.y});
        break;
    case SDL_FINGERUP:
        input::pointers().up(int64_t(e.tfinger.fingerId), {e.tfinger.x * ws.x, e.tfinger.y * ws.y});
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        key(e.key.keysym.sym, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        if (!pad_device) {
            pad_device = SDL_GameControllerOpen(e.cdevice.which);
            if (pad_device) log_info("render: gamepad \"{}\" connected", SDL_GameControllerName(pad_device));
        }
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (pad_device && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad_device)) == e.cdevice.which) {
            SDL_GameControllerClose(pad_device);
            pad_device = nullptr;
            input::pad().set_gamepad(input::Stick::Drive, {0, 0});
            input::pad().set_gamepad(input::Stick::Fire, {0, 0});
        }
        break;
    default:
        break;
    }
}

void Renderer::Impl::key(SDL_Keycode k, bool down, bool repeat) {
    if (k == SDLK_F3 && down && !repeat) {
        overlay = !overlay;
        return;
    }
    if (input::pointers().editing()) return;  // typing goes to the field, not to the sticks
    switch (k) {
    case SDLK_w: input::pad().set_key(input::Key::W, down); break;
    case SDLK_a: input::pad().set_key(input::Key::A, down); break;
    case SDLK_s: input::pad().set_key(input::Key::S, down); break;
    case SDLK_d: input::pad().set_key(input::Key::D, down); break;
    case SDLK_LEFT: input::pad().set_key(input::Key::Left, down); break;
    case SDLK_RIGHT: input::pad().set_key(input::Key::Right, down); break;
    case SDLK_UP: input::pad().set_key(input::Key::Up, down); break;
    case SDLK_DOWN: input::pad().set_key(input::Key::Down, down); break;
    default: break;
    }
}

// ---------------------------------------------------------------- drawing

GpuMesh& Renderer::Impl::gpu_mesh(const std::shared_ptr<const Mesh>& m) {
    auto it = meshes.find(m.get());
    if (it != meshes.end() && !it->second.source.expired()) return it->second;
    if (it != meshes.end()) {  // a mesh built in code was freed and its address reused
        GpuMesh& old = it->second;
        for (InstanceSet* s : {&old.opaque, &old.transparent, &old.casters}) {
            glDeleteVertexArrays(1, &s->vao);
            glDeleteBuffers(1, &s->vbo);
        }
        glDeleteBuffers(1, &old.vertices);
        glDeleteBuffers(1, &old.indices);
        meshes.erase(it);
    }
    GpuMesh gm;
    gm.source = m;
    std::vector<float> interleaved;
    interleaved.reserve(m->positions.size() * 6);
    for (size_t i = 0; i < m->positions.size(); ++i) {
        Vec3 p = m->positions[i], n = i < m->normals.size() ? m->normals[i] : kWorldUp;
        interleaved.insert(interleaved.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    }
    Vec3 lo(1e30f), hi(-1e30f);
    for (Vec3 p : m->positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    if (!m->positions.empty()) gm.centre = (lo + hi) * 0.5f;
    for (Vec3 p : m->positions) gm.radius = std::max(gm.radius, glm::length(p - gm.centre));
    glGenBuffers(1, &gm.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, gm.vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)), interleaved.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &gm.indices);
    gm.index_count = GLsizei(m->indices.size());
    for (InstanceSet* s : {&gm.opaque, &gm.transparent, &gm.casters}) {
        glGenVertexArrays(1, &s->vao);
        glGenBuffers(1, &s->vbo);
        glBindVertexArray(s->vao);
        glBindBuffer(GL_ARRAY_BUFFER, gm.vertices);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm.indices);
        if (s == &gm.opaque)
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m->indices.size() * sizeof(uint32_t)), m->indices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, s->vbo);
        for (int c = 0; c < 4; ++c) {
            glEnableVertexAttribArray(GLuint(2 + c));
            glVertexAttribPointer(GLuint(2 + c), 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(c * 4 * sizeof(float)));
            glVertexAttribDivisor(GLuint(2 + c), 1);
        }
        glEnableVertexAttribArray(6);
        glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(offsetof(Instance, color)));
        glVertexAttribDivisor(6, 1);
        glEnableVertexAttribArray(7);
        glVertexAttribPointer(7, 1, GL_FLOAT, GL_FALSE, sizeof(Instance), reinterpret_cast<void*>(offsetof(Instance, unlit)));
        glVertexAttribDivisor(7, 1);
        for (int c = 0; c < 3; ++c) {
            glEnableVertexAttribArray(GLuint(8 + c));
            glVertexAttribPointer(GLuint(8 + c), 3, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(offsetof(Instance, normal) + size_t(c) * 3 * sizeof(float)));
            glVertexAttribDivisor(GLuint(8 + c), 1);
        }
    }
    glBindVertexArray(0);
    return meshes[m.get()] = std::move(gm);
}

void Renderer::Impl::upload(InstanceSet& set, const std::vector<Instance>& items) {
    if (items.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, set.vbo);
    size_t bytes = items.size() * sizeof(Instance);
    if (bytes > set.capacity) {
        set.capacity = std::max(bytes, set.capacity * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(set.capacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), items.data());
}

void Renderer::Impl::draw_visible(const GpuMesh& gm, InstanceSet& set, const ViewCull& cull) {
    if (set.items.empty() || gm.index_count == 0) return;
    set.visible.clear();
    for (size_t i = 0; i < set.items.size(); ++i)
        if (cull.keeps(set.bounds[i])) set.visible.push_back(set.items[i]);
    if (set.visible.empty()) return;
    upload(set, set.visible);
    glBindVertexArray(set.vao);
    glDrawElementsInstanced(GL_TRIANGLES, gm.index_count, GL_UNSIGNED_INT, nullptr, GLsizei(set.visible.size()));
    ++stats.draw_calls;
}

void Renderer::Impl::collect() {
    // Meshes built in code that nothing holds any more give their buffers back.
    for (auto it = meshes.begin(); it != meshes.end();) {
        if (!it->second.source.expired()) {
            ++it;
            continue;
        }
        for (InstanceSet* set : {&it->second.opaque, &it->second.transparent, &it->second.casters}) {
            glDeleteVertexArrays(1, &set->vao);
            glDeleteBuffers(1, &set->vbo);
        }
        glDeleteBuffers(1, &it->second.vertices);
        glDeleteBuffers(1, &it->second.indices);
        it = meshes.erase(it);
    }
    for (auto& [k, gm] : meshes) {
        for (InstanceSet* set : {&gm.opaque, &gm.transparent, &gm.casters}) {
            set->items.clear();
            set->bounds.clear();
        }
        gm.used = false;
    }
    stats.instances = 0;
    stats.shadow_casters = 0;
    for (MeshRenderer* r : Engine::instance().find_components<MeshRenderer>()) {
        if (!r->enabled()) continue;
        const auto& shape = r->shape();
        if (!shape) continue;
        GpuMesh& gm = gpu_mesh(shape);
        gm.used = true;
        Instance in;
        Mat4 m = r->object().world_matrix();
        std::copy(glm::value_ptr(m), glm::value_ptr(m) + 16, in.model);
        in.color[0] = r->color.r;
        in.color[1] = r->color.g;
        in.color[2] = r->color.b;
        in.color[3] = r->color.a;
        in.unlit = r->material == MeshRenderer::Unlit ? 1.f : 0.f;
        glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
        std::copy(glm::value_ptr(nm), glm::value_ptr(nm) + 9, in.normal);
        float grow = std::max({glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2]))});
        Vec4 bound(Vec3(m * Vec4(gm.centre, 1)), gm.radius * grow);
        InstanceSet& set = r->color.a < 0.999f ? gm.transparent : gm.opaque;
        set.items.push_back(in);
        set.bounds.push_back(bound);
        if (r->cast_shadows && r->color.a >= 0.999f) {
            gm.casters.items.push_back(in);
            gm.casters.bounds.push_back(bound);
            ++stats.shadow_casters;
        }
        ++stats.instances;
    }
}

void Renderer::Impl::draw() {
    auto t0 = std::chrono::steady_clock::now();
    SDL_GL_MakeCurrent(window, context);
    stats.draw_calls = 0;
    Vec2 ds = drawable_size();
    int dw = int(ds.x), dh = int(ds.y);

    std::vector<Camera*> cameras;
    for (Camera* c : Engine::instance().find_components<Camera>())
        if (c->enabled()) cameras.push_back(c);
    std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    stats.cameras = int(cameras.size());

    collect();

    // The light and its shadow map, fitted round what the main camera looks at.
    DirectionalLight* light = nullptr;
    for (auto* l : Engine::instance().find_components<DirectionalLight>())
        if (l->enabled()) { light = l; break; }
    Vec3 light_dir = light ? glm::normalize(light->object().forward()) : glm::normalize(Vec3(0.3f, -1, 0.4f));
    Vec3 light_color = light ? Vec3(light->color.r, light->color.g, light->color.b) * light->intensity : Vec3(0);
    Mat4 light_vp(1);
    bool shadows = light && light->shadows && stats.shadow_casters > 0;
    Camera* main = Camera::main_camera();
    if (shadows) {
        ensure_shadow_map(settings.shadow_map_size);
        float reach = std::max(5.f, settings.shadow_distance);
        Vec3 centre = main ? main->object().position() + main->object().forward() * (reach * 0.5f) : Vec3(0);
        float radius = reach * 0.75f;
        Vec3 up = std::abs(glm::dot(light_dir, kWorldUp)) > 0.99f ? kWorldForward : kWorldUp;
        // Snap the centre to whole shadow texels so that edges do not crawl as the camera moves.
        Mat4 view = glm::lookAtLH(Vec3(0), light_dir, up);
        float texel = 2 * radius / float(shadow_size);
        Vec3 ls = Vec3(view * Vec4(centre, 1));
        ls.x = std::floor(ls.x / texel) * texel;
        ls.y = std::floor(ls.y / texel) * texel;
        centre = Vec3(glm::inverse(view) * Vec4(ls, 1));
        Mat4 lview = glm::lookAtLH(centre - light_dir * (radius * 2), centre, up);
        Mat4 lproj = glm::orthoLH_NO(-radius, radius, -radius, radius, 0.1f, radius * 4);
        light_vp = lproj * lview;

        glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo);
        glViewport(0, 0, shadow_size, shadow_size);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glClearDepthf(1);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDisable(GL_CULL_FACE);  // floors are one-sided planes; both sides cast
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 2.0f);
        glUseProgram(shadow_program.id);
        glUniformMatrix4fv(shadow_program.uniform("u_light_view_proj"), 1, GL_FALSE, glm::value_ptr(light_vp));
        ViewCull light_cull(light_vp, true, 0, 0, 0);
        for (auto& [k, gm] : meshes)
            if (gm.used) draw_visible(gm, gm.casters, light_cull);
        glDisable(GL_POLYGON_OFFSET_FILL);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, dw, dh);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glUseProgram(mesh_program.id);
    glUniform1i(mesh_program.uniform("u_shadow_map"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadow_texture);
    glUniformMatrix4fv(mesh_program.uniform("u_light_view_proj"), 1, GL_FALSE, glm::value_ptr(light_vp));
    glUniform3f(mesh_program.uniform("u_light_dir"), light_dir.x, light_dir.y, light_dir.z);
    glUniform3f(mesh_program.uniform("u_light_color"), light_color.x, light_color.y, light_color.z);
    glUniform3f(mesh_program.uniform("u_ambient"), settings.ambient.r, settings.ambient.g, settings.ambient.b);
    glUniform3f(mesh_program.uniform("u_fog_color"), settings.fog_color.r, settings.fog_color.g, settings.fog_color.b);
    glUniform1i(mesh_program.uniform("u_use_shadows"), shadows ? 1 : 0);
    glUniform1f(mesh_program.uniform("u_shadow_texel"), 1.f / float(std::max(1, shadow_size)));

    for (Camera* cam : cameras) {
        int vx = int(cam->viewport_position.x * float(dw)), vy = int(cam->viewport_position.y * float(dh));
        int vw = int(cam->viewport_size.x * float(dw)), vh = int(cam->viewport_size.y * float(dh));
        if (vw <= 0 || vh <= 0) continue;
        glViewport(vx, vy, vw, vh);
        glEnable(GL_SCISSOR_TEST);
        glScissor(vx, vy, vw, vh);
        glDepthMask(GL_TRUE);
        if (cam->clear == Camera::ClearColor) {
            glClearColor(cam->clear_color.r, cam->clear_color.g, cam->clear_color.b, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        } else {
            glClear(GL_DEPTH_BUFFER_BIT);
        }
        Mat4 proj = cam->projection_matrix(float(vw) / float(vh));
        Mat4 vp = proj * cam->view_matrix();
        // Things under about a pixel are left out: the minimap skips shells and wheels.
        ViewCull cull(vp, cam->projection == Camera::Orthographic, proj[1][1], float(vh), 1.0f);
        Vec3 eye = cam->object().position();
        glUseProgram(mesh_program.id);
        glUniformMatrix4fv(mesh_program.uniform("u_view_proj"), 1, GL_FALSE, glm::value_ptr(vp));
        glUniform3f(mesh_program.uniform("u_camera_pos"), eye.x, eye.y, eye.z);
        bool fog = cam->projection == Camera::Perspective && settings.fog_end > settings.fog_start;
        glUniform2f(mesh_program.uniform("u_fog_range"), settings.fog_start, fog ? settings.fog_end : settings.fog_start);

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        // Meshes wind (a, b, c) with cross(b - a, c - a) outwards; a left-handed view keeps
        // that clockwise on screen for faces that look at the camera.
        glFrontFace(GL_CW);
        glDisable(GL_BLEND);
        for (auto& [k, gm] : meshes)
            if (gm.used) draw_visible(gm, gm.opaque, cull);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        for (auto& [k, gm] : meshes)
            if (gm.used) draw_visible(gm, gm.transparent, cull);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, dw, dh);

    draw_ui(cameras);
    stats.draw_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

ImTextureID Renderer::Impl::sprite_texture(const std::string& path) {
    auto it = sprites.find(path);
    if (it != sprites.end()) return reinterpret_cast<ImTextureID>(intptr_t(it->second));
    GLuint tex = 0;
    std::string full = Engine::instance().assets_dir() + "/" + path;
    int w = 0, h = 0, n = 0;
    if (unsigned char* data = stbi_load(full.c_str(), &w, &h, &n, 4)) {
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        stbi_image_free(data);
    } else {
        log_warning("render: cannot read the picture \"{}\"; drawing a plain shape", full);
    }
    sprites[path] = tex;
    return reinterpret_cast<ImTextureID>(intptr_t(tex));
}

void Renderer::Impl::draw_world_canvas(ImDrawList* dl, const render_ui::Painter& painter, Canvas& c, Camera& cam) {
    Vec2 px = ui::world_canvas_pixels(c);
    if (px.x <= 0 || px.y <= 0) return;
    const SceneObject& o = c.object();
    Mat4 model = o.world_matrix();
    Vec2 ws = window_size();
    float vx = cam.viewport_position.x * ws.x, vw = cam.viewport_size.x * ws.x;
    float vh = cam.viewport_size.y * ws.y, vtop = ws.y - (cam.viewport_position.y + cam.viewport_size.y) * ws.y;
    Mat4 vp = cam.projection_matrix(vw / std::max(vh, 1.f)) * cam.view_matrix();
    // Read from whichever side the camera is on, so text never shows mirrored.
    Vec3 to_cam = cam.object().position() - o.position();
    float flip = glm::dot(to_cam, o.forward()) > 0 ? -1.f : 1.f;
    auto project = [&](float x, float y, bool* behind) {
        Vec3 local{(x / px.x - 0.5f) * c.world_size.x * flip, (0.5f - y / px.y) * c.world_size.y, 0};
        Vec4 clip = vp * model * Vec4(local, 1);
        if (clip.w <= 1e-4f) *behind = true;
        float w = std::max(clip.w, 1e-4f);
        return ImVec2(vx + (clip.x / w * 0.5f + 0.5f) * vw, vtop + (0.5f - clip.y / w * 0.5f) * vh);
    };
    bool behind = false;
    for (auto [x, y] : {std::pair{0.f, 0.f}, {px.x, 0.f}, {0.f, px.y}, {px.x, px.y}}) project(x, y, &behind);
    if (behind) return;

    // Draw in the canvas's own pixels, then carry the new vertices into the view.
    dl->PushClipRect(ImVec2(0, 0), ImVec2(std::max(px.x, ws.x), std::max(px.y, ws.y)));
    int first = dl->VtxBuffer.Size;
    painter.tree(o, PixelRect{0, 0, px.x, px.y}, 1.f);
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImDrawVert& v = dl->VtxBuffer[i];
        v.pos = project(v.pos.x, v.pos.y, &behind);
    }
    dl->PopClipRect();
}

void Renderer::Impl::draw_joysticks(ImDrawList* dl, float scale) {
    for (auto* j : Engine::instance().find_components<VirtualJoystick>()) {
        if (!j->enabled()) continue;
        input::Stick s = j->stick();
        const input::StickLayout& l = input::pad().layout(s);
        if (!l.shown) continue;
        // A shown panel over the stick (pause menu, end screen) hides it: it takes no touches there either.
        Vec2 ws = window_size();
        if (ui::ui_takes_point(l.centre.x, l.centre.y, ws.x, ws.y)) continue;
        ImVec2 c(l.centre.x, l.centre.y);
        bool has_image = j->base && j->base->object().active_in_hierarchy();
        if (!has_image) {
            dl->AddCircleFilled(c, l.radius, render_ui::to_imgui(j->base_color), 48);
            dl->AddCircle(c, l.radius, render_ui::to_imgui(j->knob_color, 0.6f), 48, 3 * scale);
        }
        // Under a finger the knob sits where it is held; otherwise it shows the axes as the
        // game reads them (keys, gamepad, the autopilot or a script).
        Vec2 k = input::pad().knob(s);
        if (!input::pad().held(s)) {
            Vec2 v(input::axis(input::axis_x_of(s)), input::axis(input::axis_y_of(s)));
            if (glm::length(v) > 1) v = glm::normalize(v);
            k = l.centre + Vec2(v.x, -v.y) * l.radius;
        }
        dl->AddCircleFilled(ImVec2(k.x, k.y), j->knob_radius * scale, render_ui::to_imgui(j->knob_color), 32);
    }
}

namespace {
// Keeps the editor's text within the field's length, cut on a character boundary.
int limit_length(ImGuiInputTextCallbackData* data) {
    int max = *static_cast<int*>(data->UserData);
    if (max > 0 && data->BufTextLen > max) {
        int n = max;
        while (n > 0 && (static_cast<unsigned char>(data->Buf[n]) & 0xC0) == 0x80) --n;
        data->DeleteChars(n, data->BufTextLen - n);
    }
    return 0;
}
}  // namespace

void Renderer::Impl::draw_editor(float scale) {
    InputField* f = input::pointers().editing();
    if (!f) return;
    Vec2 ws = window_size();
    PixelRect r = ui::rect_of(f->object(), ws.x, ws.y);
    float font_px = std::max(10.f, r.h * 0.55f);
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * scale, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, std::max(0.f, (r.h - font_px) / 2)));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::Begin("##field-editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav);
    ImGui::SetWindowFontScale(font_px / kFontAtlasSize);
    ImGui::SetNextItemWidth(std::max(1.f, r.w - 16 * scale));
    if (input::pointers().take_focus_request()) ImGui::SetKeyboardFocusHere();
    std::string buffer = f->text;
    int max = f->max_length;
    bool changed = ImGui::InputTextWithHint("##text", f->placeholder.c_str(), &buffer, ImGuiInputTextFlags_CallbackEdit,
                                            limit_length, &max);
    bool done = ImGui::IsItemDeactivated();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (changed && buffer != f->text) f->set_text(buffer);
    if (done && input::pointers().editing() == f) input::pointers().finish_edit();
}

void Renderer::Impl::draw_overlay() {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    char line[256];
    double fps = stats.frame_ms > 0 ? 1000.0 / stats.frame_ms : 0;
    snprintf(line, sizeof line, "frame %.2f ms (%.0f fps)  draw %.2f ms\n%d cameras, %d draw calls, %d meshes, %d casters",
             stats.frame_ms, fps, stats.draw_ms, stats.cameras, stats.draw_calls, stats.instances, stats.shadow_casters);
    float size = 18;
    ImVec2 ext = fonts.regular->CalcTextSizeA(size, FLT_MAX, 0, line);
    dl->AddRectFilled(ImVec2(6, 6), ImVec2(18 + ext.x, 18 + ext.y), IM_COL32(0, 0, 0, 170), 4);
    dl->AddText(fonts.regular, size, ImVec2(12, 12), IM_COL32(230, 255, 230, 255), line);
}

void Renderer::Impl::draw_ui(const std::vector<Camera*>& cameras) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    Vec2 ws = window_size();
    float scale = ui::scale_for(ws.x, ws.y);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();

    render_ui::Painter painter;
    painter.dl = dl;
    painter.fonts = &fonts;
    painter.texture = [this](const std::string& s) { return sprite_texture(s); };
    painter.editing = input::pointers().editing();
    painter.time = Engine::instance().unscaled_time();
    painter.held = input::pointers().held_button();

    // World canvases belong to the main view.
    Camera* main = Camera::main_camera();
    if (main && std::find(cameras.begin(), cameras.end(), main) != cameras.end())
        for (Canvas* c : ui::world_canvases()) draw_world_canvas(dl, painter, *c, *main);

    PixelRect window{0, 0, ws.x, ws.y};
    for (Canvas* c : ui::screen_canvases()) painter.tree(c->object(), window, scale);
    draw_joysticks(dl, scale);
    draw_editor(scale);
    if (overlay) draw_overlay();

    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

// ---------------------------------------------------------------- Renderer

Renderer::Renderer(const RenderOptions& options) : p_(std::make_unique<Impl>(options)) { p_->open(); }
Renderer::~Renderer() = default;

void Renderer::on_scene_loaded(const Json& settings) {
    p_->settings = RenderSettings::from_json(settings.is_object() && settings.contains("render") ? settings["render"] : Json::object());
}

void Renderer::on_scene_unloading() {
    input::pointers().forget();
    input::pad().release_all();
}

void Renderer::begin_frame() { p_->poll_events(); }

void Renderer::end_frame() {
    auto now = std::chrono::steady_clock::now();
    p_->stats.frame_ms = std::chrono::duration<double, std::milli>(now - p_->last_frame).count();
    p_->last_frame = now;
    p_->draw();
    SDL_GL_SwapWindow(p_->window);
}

void Renderer::draw() { p_->draw(); }

void Renderer::finish() { glFinish(); }

bool Renderer::screenshot(const std::string& path) {
    p_->draw();
    int w = drawable_width(), h = drawable_height();
    std::vector<unsigned char> pixels(size_t(w) * size_t(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // GL's rows start at the bottom; a PNG's at the top.
    std::vector<unsigned char> flipped(pixels.size());
    size_t row = size_t(w) * 4;
    for (int y = 0; y < h; ++y) std::copy_n(&pixels[size_t(h - 1 - y) * row], row, &flipped[size_t(y) * row]);
    for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;  // the window is opaque
    std::error_code ec;
    auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!stbi_write_png(path.c_str(), w, h, 4, flipped.data(), int(row))) {
        log_error("screenshot: cannot write \"{}\"", path);
        return false;
    }
    log_info("screenshot: wrote {} ({}x{})", path, w, h);
    return true;
}

int Renderer::width() const { return int(p_->window_size().x); }
int Renderer::height() const { return int(p_->window_size().y); }
int Renderer::drawable_width() const { return int(p_->drawable_size().x); }
int Renderer::drawable_height() const { return int(p_->drawable_size().y); }
bool Renderer::is_gles() const { return p_->gles; }
bool Renderer::offscreen() const { return p_->opts.offscreen; }
RenderSettings& Renderer::settings() { return p_->settings; }
bool Renderer::overlay_shown() const { return p_->overlay; }
void Renderer::show_overlay(bool on) { p_->overlay = on; }
const Renderer::Stats& Renderer::stats() const { return p_->stats; }

Renderer& install_renderer(Engine& engine, const RenderOptions& options) {
    Renderer& r = engine.add_system<Renderer>(options);
    ui::set_screen_size(float(r.width()), float(r.height()));
    r.on_scene_loaded(engine.scene_settings());
    return r;
}

bool save_screenshot(Engine& engine, const std::string& path) {
    if (Renderer* r = engine.system<Renderer>()) return r->screenshot(path);
    log_warning("screenshot: headless, nothing is drawn; \"{}\" not written", path);
    return false;
}
