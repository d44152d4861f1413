// The interface part of a frame, over the 3D views: world canvases in the main camera's
// view, screen canvases by sort order, the on-screen sticks, the text editor of the field
// being edited and the frame-time overlay, drawn with Dear ImGui draw lists.
#pragma once
#include <SDL.h>
#include <imgui.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/render/draw_list_gl.h"
#include "platform/render/renderer.h"
#include "platform/render/ui_draw.h"

class Camera;
class Canvas;

class UiPass {
public:
    UiPass(SDL_Window* window, SDL_GLContext context, bool gles);
    ~UiPass();
    UiPass(const UiPass&) = delete;
    UiPass& operator=(const UiPass&) = delete;

    // The editor's share of the window's events (keys and text while a field is edited).
    void feed(const SDL_Event& e);
    // `cameras` are the views the scene pass drew; `window` in layout pixels.
    void draw(const std::vector<Camera*>& cameras, Vec2 window, const Renderer::Stats& stats, bool overlay);

private:
    void draw_world_canvas(ImDrawList* dl, const render_ui::Painter& painter, Canvas& c, Camera& cam, Vec2 window);
    void draw_joysticks(ImDrawList* dl, float scale, Vec2 window);
    void draw_editor(float scale, Vec2 window);
    void draw_overlay(const Renderer::Stats& stats);
    ImTextureID sprite_texture(const std::string& path);

    render_ui::Fonts fonts_;
    std::optional<DrawListGl> gl_;  // after the fonts, before the window's backend goes
    std::map<std::string, unsigned> sprites_;  // GL textures by sprite path; 0: unreadable
};
