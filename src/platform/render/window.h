// The renderer's window: SDL's video (a real window, or the offscreen driver with no
// display) with an OpenGL 3.3 core or ES 3.0 context. Nothing here draws or reads input.
#pragma once
#include <SDL.h>

#include <string>

#include "platform/engine/math.h"
#include "platform/render/render_system.h"

class RenderWindow {
public:
    // Throws std::runtime_error (with SDL's reason) when no window or context can be had.
    explicit RenderWindow(const RenderOptions& options);
    ~RenderWindow();
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    SDL_Window* sdl_window() const { return window_; }
    SDL_GLContext context() const { return context_; }
    bool gles() const { return gles_; }
    bool offscreen() const { return offscreen_; }

    // In layout pixels, and the GL drawable's (larger on high-DPI screens).
    Vec2 size() const;
    Vec2 drawable_size() const;

    void make_current() const { SDL_GL_MakeCurrent(window_, context_); }
    void show_frame() const { SDL_GL_SwapWindow(window_); }

private:
    void open(const RenderOptions& options);
    bool try_context(const RenderOptions& options, bool es);
    void close();

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    bool gles_ = false;
    bool offscreen_ = false;
    bool video_started_ = false;
    std::string runtime_dir_;  // made for this run; removed at the end
};
