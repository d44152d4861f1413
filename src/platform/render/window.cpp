/*
 * Opens the SDL window and GL context and takes them down again. open() must follow a fixed order:
 * hints and the runtime folder before video starts, then a context of the wanted kind or else the
 * other kind, then the GL functions once that context is current. Members record how far it got,
 * so close() can undo a partial start as well as a full one.
 */
#include "platform/render/window.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/engine/log.h"
#include "platform/render/gl.h"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif

using namespace gl;

#if defined(__SANITIZE_ADDRESS__)
// Mesa unloads its GL driver before the leak check at exit, which then takes the driver's
// live blocks for leaks it cannot name. Kept loaded, the check sees them reachable.
static void keep_gl_driver_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // RTLD_NOLOAD touches only libraries already in memory, so this has to run after the
            // context has brought the driver in. RTLD_NODELETE then pins them until the process
            // ends.
            if (std::strstr(info->dlpi_name, "_dri.so") || std::strstr(info->dlpi_name, "libgallium"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#endif

// A variable that is set but empty counts as no display.
bool display_present() {
#ifdef __EMSCRIPTEN__
    return true;  // the page's canvas
#else
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
#endif
}

RenderWindow::RenderWindow(const RenderOptions& options) : offscreen_(options.offscreen) {
    // A constructor that throws gets no destructor call, so what open() had acquired is released
    // here.
    try {
        open(options);
    } catch (...) {
        close();
        throw;
    }
}

RenderWindow::~RenderWindow() { close(); }

void RenderWindow::open(const RenderOptions& options) {
    RenderOptions opts = options;
#ifdef __EMSCRIPTEN__
    // The page's canvas is always there and WebGL 2 is OpenGL ES 3.0: "offscreen" (the demo's
    // choice) just draws on it.
    opts.offscreen = false;
    opts.gles = true;
#endif
    offscreen_ = opts.offscreen;
    if (opts.offscreen) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        // Mesa's EGL asks for a runtime folder; any private temporary one will do.
        if (!std::getenv("XDG_RUNTIME_DIR")) {
            auto dir = std::filesystem::temp_directory_path() / ("tb-runtime-" + std::to_string(::getpid()));
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
            // The name is kept only when the folder was made here; close() therefore never deletes
            // a runtime folder that came from the environment.
            setenv("XDG_RUNTIME_DIR", dir.c_str(), 0);
            runtime_dir_ = dir.string();
        }
    }
    // Touches and the mouse are told apart: each finger is its own pointer.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_ORIENTATIONS, "LandscapeLeft LandscapeRight");
    video_started_ = true;  // quit in close() even when starting fails half-way
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw std::runtime_error(std::string("cannot start video: ") + SDL_GetError());
    // Gamepads are optional: failing here costs a warning, while failing video ends the start.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) log_warning("render: no gamepad support: {}", SDL_GetError());

    // The kind asked for is tried first; gles_ tells callers which one they really got.
    if (!try_context(opts, opts.gles) && !try_context(opts, !opts.gles))
        throw std::runtime_error(std::string("cannot open an OpenGL window: ") + SDL_GetError());
    make_current();
#if defined(__SANITIZE_ADDRESS__)
    keep_gl_driver_loaded();
#endif
    const char* missing = nullptr;
    // Function pointers are looked up for the current context, so no gl call may come before this.
    if (!gl::load(&missing))
        throw std::runtime_error(std::string("OpenGL function missing: ") + (missing ? missing : "?"));
    // A refusal matters only if vsync was asked for.
    if (SDL_GL_SetSwapInterval(opts.vsync ? 1 : 0) != 0 && opts.vsync)
        log_warning("render: no vsync: {}", SDL_GetError());
    log_info("render: {} window {}x{}, {} on {}", opts.offscreen ? "offscreen" : "on-screen", opts.width, opts.height,
             reinterpret_cast<const char*>(glGetString(GL_VERSION)),
             reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

// Makes one attempt at a window with a context. On failure both members are null, so the caller
// can simply try again with the other kind.
bool RenderWindow::try_context(const RenderOptions& opts, bool es) {
    // Attributes are global to SDL and would carry over from an earlier attempt. They must be set
    // before the window is created, because its pixel format depends on them.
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
    window_ = SDL_CreateWindow(opts.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, opts.width,
                               opts.height, flags);
    if (!window_) return false;
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    gles_ = es;
    return true;
}

// Releases in reverse order: context, window, SDL, then the folder SDL's driver was using. Every
// step checks or resets its member, so a second call does nothing.
void RenderWindow::close() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    context_ = nullptr;
    window_ = nullptr;
    if (video_started_) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        video_started_ = false;
    }
    if (!runtime_dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtime_dir_, ec);
        unsetenv("XDG_RUNTIME_DIR");
        runtime_dir_.clear();
    }
}

Vec2 RenderWindow::size() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return {float(w), float(h)};
}

Vec2 RenderWindow::drawable_size() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {float(w), float(h)};
}
