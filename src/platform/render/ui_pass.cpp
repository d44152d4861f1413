/*
 * Builds and submits the whole interface of a frame through one Dear ImGui context, which UiPass
 * creates and destroys. Events go in through feed; draw then opens an ImGui frame, lets a
 * render_ui::Painter fill the background draw list, adds the sticks, the editor window and the
 * overlay, and passes the finished data to gl_. Sprite textures are loaded on first use, in the
 * middle of drawing, and kept until the destructor. Construction, drawing and destruction all make
 * GL calls, so the window's context must be current for them.
 */
#include "platform/render/ui_pass.h"

#include <backends/imgui_impl_sdl.h>
#include <imgui_stdlib.h>
#include <stb_image.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <filesystem>

#include "platform/engine/engine.h"
#include "platform/engine/frame_phases.h"
#include "platform/engine/log.h"
#include "platform/input/input.h"
#include "platform/input/joystick.h"
#include "platform/input/pointers.h"
#include "platform/render/camera.h"
#include "platform/render/gl.h"
#include "platform/render/virtual_joystick.h"
#include "platform/ui/layout.h"

using namespace gl;

namespace {
constexpr const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
// Pixel size at which the glyphs are baked; draw_editor divides by it to reach the size it wants.
constexpr float kFontAtlasSize = 40;
}  // namespace

UiPass::UiPass(SDL_Window* window, SDL_GLContext context, bool gles) {
    // Dear ImGui: draw lists, fonts and the text editor of input fields.
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    // Latin letters and the typographic marks the interface writes ("…" where text is cut
    // or waits, dashes and quotes).
    static const ImWchar kGlyphs[] = {0x0020, 0x00FF, 0x2013, 0x2014, 0x2018, 0x201D, 0x2026, 0x2026, 0};
    // The glyph ranges are pairs ended by a zero. ImGui keeps only the pointer until the atlas is
    // built, hence the static array. A missing file is caught beforehand, since ImGui asserts when
    // it cannot load one.
    auto add_font = [&io](const char* file) -> ImFont* {
        std::string path = std::string(kFontDir) + file;
        if (!std::filesystem::exists(path)) return nullptr;
        return io.Fonts->AddFontFromFileTTF(path.c_str(), kFontAtlasSize, nullptr, kGlyphs);
    };
    fonts_.regular = add_font("DejaVuSans.ttf");
    // Only the regular face must exist, as draw_label draws nothing without it. The other three
    // may stay null; Fonts::pick replaces them.
    if (!fonts_.regular) {
        log_warning("render: DejaVu fonts not found under {}; using the built-in font", kFontDir);
        ImFontConfig cfg;
        cfg.SizePixels = kFontAtlasSize;
        fonts_.regular = io.Fonts->AddFontDefault(&cfg);
    }
    fonts_.bold = add_font("DejaVuSans-Bold.ttf");
    fonts_.italic = add_font("DejaVuSans-Oblique.ttf");
    fonts_.bold_italic = add_font("DejaVuSans-BoldOblique.ttf");
    io.FontDefault = fonts_.regular;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL2_InitForOpenGL(window, context);
    gl_.emplace(gles);
}

// The order matters: textures and gl_ go first, then the SDL backend, which still needs the ImGui
// context, and the context last. The font atlas goes with the context, so the pointers in fonts_
// are dead afterwards.
UiPass::~UiPass() {
    for (auto& [k, t] : sprites_)
        if (t) glDeleteTextures(1, &t);
    gl_.reset();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

void UiPass::feed(const SDL_Event& e) { ImGui_ImplSDL2_ProcessEvent(&e); }

// A failed load is cached as 0 as well, so the disk is read and the warning logged once per path.
// Zero converts to the null texture, which draws a plain shape. A picture that changes on disk is
// not loaded again.
ImTextureID UiPass::sprite_texture(const std::string& path) {
    auto it = sprites_.find(path);
    if (it != sprites_.end()) return reinterpret_cast<ImTextureID>(intptr_t(it->second));
    GLuint tex = 0;
    std::string full = Engine::instance().assets_dir() + "/" + path;
    int w = 0, h = 0, n = 0;
    // The final 4 makes stb_image return RGBA whatever the file holds; `n` only receives the
    // file's own channel count.
    if (unsigned char* data = stbi_load(full.c_str(), &w, &h, &n, 4)) {
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
        // The default minifying filter expects mipmaps, and with none uploaded the texture would
        // be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        stbi_image_free(data);
    } else {
        log_warning("render: cannot read the picture \"{}\"; drawing a plain shape", full);
    }
    sprites_[path] = tex;
    return reinterpret_cast<ImTextureID>(intptr_t(tex));
}

// Paints the canvas flat, in its own pixels, and then moves the resulting vertices through the
// camera, so the widget code needs to know nothing of perspective.
void UiPass::draw_world_canvas(ImDrawList* dl, const render_ui::Painter& painter, Canvas& c, Camera& cam, Vec2 ws) {
    Vec2 px = ui::world_canvas_pixels(c);
    if (px.x <= 0 || px.y <= 0) return;
    const SceneObject& o = c.object();
    Mat4 model = o.world_matrix();
    float vx = cam.viewport_position.x * ws.x, vw = cam.viewport_size.x * ws.x;
    // Viewports are fractions measured from the bottom, while window y runs down from the top. The
    // upper half of a window 1000 high (position 0.5, size 0.5) gets vtop = 1000 - 1000 = 0 and vh
    // = 500.
    float vh = cam.viewport_size.y * ws.y, vtop = ws.y - (cam.viewport_position.y + cam.viewport_size.y) * ws.y;
    Mat4 vp = cam.projection_matrix(vw / std::max(vh, 1.f)) * cam.view_matrix();
    // Read from whichever side the camera is on, so text never shows mirrored.
    Vec3 to_cam = cam.object().position() - o.position();
    float flip = glm::dot(to_cam, o.forward()) > 0 ? -1.f : 1.f;
    auto project = [&](float x, float y, bool* behind) {
        // Pixels become metres around the canvas centre: on 200 x 100 pixels and a world size of 2
        // x 1, pixel (200, 0) is (1, 0.5) when flip is 1. A flip of -1 swaps left and right.
        Vec3 local{(x / px.x - 0.5f) * c.world_size.x * flip, (0.5f - y / px.y) * c.world_size.y, 0};
        Vec4 clip = vp * model * Vec4(local, 1);
        if (clip.w <= 1e-4f) *behind = true;
        // Clamped so that the division stays finite for points at or behind the camera.
        float w = std::max(clip.w, 1e-4f);
        return ImVec2(vx + (clip.x / w * 0.5f + 0.5f) * vw, vtop + (0.5f - clip.y / w * 0.5f) * vh);
    };
    bool behind = false;
    // Clip w varies linearly across the flat canvas, so four corners in front mean its whole
    // rectangle is in front. One corner behind drops the canvas altogether.
    for (auto [x, y] : {std::pair{0.f, 0.f}, {px.x, 0.f}, {0.f, px.y}, {px.x, px.y}}) project(x, y, &behind);
    if (behind) return;

    // Draw in the canvas's own pixels, then carry the new vertices into the view.
    dl->PushClipRect(ImVec2(0, 0), ImVec2(std::max(px.x, ws.x), std::max(px.y, ws.y)));
    // Vertices from this index on belong to this canvas; earlier ones are already in window pixels
    // and must not be projected again. The clip rectangle above spans the larger of canvas and
    // window, because it applies both while drawing in canvas pixels and to the projected result.
    int first = dl->VtxBuffer.Size;
    painter.tree(o, PixelRect{0, 0, px.x, px.y}, 1.f);
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImDrawVert& v = dl->VtxBuffer[i];
        v.pos = project(v.pos.x, v.pos.y, &behind);
    }
    dl->PopClipRect();
}

void UiPass::draw_joysticks(ImDrawList* dl, float scale, Vec2 ws) {
    for (auto* j : Engine::instance().find_components<VirtualJoystick>()) {
        if (!j->enabled()) continue;
        input::Stick s = j->stick();
        const input::StickLayout& l = input::pad().layout(s);
        if (!l.shown) continue;
        // A shown panel over the stick (pause menu, end screen) hides it: it takes no touches there either.
        if (ui::ui_takes_point(l.centre.x, l.centre.y, ws.x, ws.y)) continue;
        ImVec2 c(l.centre.x, l.centre.y);
        // An inactive base image counts as none, as in VirtualJoystick::layout_for, and the ring
        // is drawn instead. An active one is painted with its own canvas.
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
            // Two full axes give (1, 1), longer than the stick's travel; normalised to about
            // (0.71, 0.71), the knob stays on the rim.
            if (glm::length(v) > 1) v = glm::normalize(v);
            // Axis up is positive but window y runs down: with centre (200, 500) and radius 100,
            // axis (0, 1) puts the knob at (200, 400).
            k = l.centre + Vec2(v.x, -v.y) * l.radius;
        }
        dl->AddCircleFilled(ImVec2(k.x, k.y), j->knob_radius * scale, render_ui::to_imgui(j->knob_color), 32);
    }
}

namespace {
// Keeps the editor's text within the field's length, cut on a character boundary.
int limit_length(ImGuiInputTextCallbackData* data) {
    // The limit counts bytes, and zero or less means none. With a limit of 4, "abcé" is 5 bytes
    // and byte 4 is the tail of "é", so n backs up to 3 and "abc" remains.
    int max = *static_cast<int*>(data->UserData);
    if (max > 0 && data->BufTextLen > max) {
        int n = max;
        while (n > 0 && (static_cast<unsigned char>(data->Buf[n]) & 0xC0) == 0x80) --n;
        data->DeleteChars(n, data->BufTextLen - n);
    }
    return 0;
}
}  // namespace

// Lays a transparent, undecorated ImGui window exactly over the field. Painter::widgets has drawn
// the frame but left out the text of this field, so the text appears once.
void UiPass::draw_editor(float scale, Vec2 ws) {
    InputField* f = input::pointers().editing();
    if (!f) return;
    PixelRect r = ui::rect_of(f->object(), ws.x, ws.y);
    float font_px = f->text_size(r.h / scale) * scale;
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y));
    ImGui::SetNextWindowSize(ImVec2(r.w, r.h));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * scale, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // Half of the height left over goes above the text, which centres the line in the field.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, std::max(0.f, (r.h - font_px) / 2)));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::Begin("##field-editor", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav);
    // Text 20 pixels high needs a scale of 20 / 40 = 0.5.
    ImGui::SetWindowFontScale(font_px / kFontAtlasSize);
    ImGui::SetNextItemWidth(std::max(1.f, r.w - 16 * scale));
    // Applies to the next widget, so it has to come directly before the text input.
    if (input::pointers().take_focus_request()) ImGui::SetKeyboardFocusHere();
    // ImGui edits a copy; the field changes only through set_text, and only when the text really
    // differs.
    std::string buffer = f->text;
    int max = f->max_length;
    bool changed = ImGui::InputTextWithHint("##text", f->placeholder.c_str(), &buffer, ImGuiInputTextFlags_CallbackEdit,
                                            limit_length, &max);
    // Asks about the last item submitted, so it must precede anything else that adds one.
    bool done = ImGui::IsItemDeactivated();
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (changed && buffer != f->text) f->set_text(buffer);
    // finish_edit takes no field, so it is called only while `f` is still the one being edited.
    if (done && input::pointers().editing() == f) input::pointers().finish_edit();
}

// The foreground list lies above all ImGui windows, the editor included. Sizes here are fixed
// pixels and ignore the interface scale.
void UiPass::draw_overlay(const Renderer::Stats& stats) {
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    char line[256];
    // Avoids dividing by zero while no frame time is known; 16 ms gives 62.5 fps.
    double fps = stats.frame_ms > 0 ? 1000.0 / stats.frame_ms : 0;
    const double* ms = frame_phases::totals().previous;
    snprintf(line, sizeof line,
             "frame %.2f ms (%.0f fps)  draw %.2f ms\n%d cameras, %d draw calls, %d meshes, %d casters\n"
             "physics %.2f  logic %.2f  scene %.2f  interface %.2f ms",
             stats.frame_ms, fps, stats.draw_ms, stats.cameras, stats.draw_calls, stats.instances,
             stats.shadow_casters, ms[frame_phases::Physics], ms[frame_phases::Logic], ms[frame_phases::Scene],
             ms[frame_phases::Interface]);
    float size = 18;
    ImVec2 ext = fonts_.regular->CalcTextSizeA(size, FLT_MAX, 0, line);
    // The text starts at 12, so a box from 6 to 18 plus its extent leaves a margin of 6 all round.
    dl->AddRectFilled(ImVec2(6, 6), ImVec2(18 + ext.x, 18 + ext.y), IM_COL32(0, 0, 0, 170), 4);
    dl->AddText(fonts_.regular, size, ImVec2(12, 12), IM_COL32(230, 255, 230, 255), line);
}

// Draw lists may be filled only between NewFrame and Render. Within the background list later
// calls cover earlier ones: world canvases, screen canvases, then sticks. The editor is a window
// and so lies above them all.
void UiPass::draw(const std::vector<Camera*>& cameras, Vec2 ws, const Renderer::Stats& stats, bool overlay) {
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    float scale = ui::scale_for(ws.x, ws.y);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();

    render_ui::Painter painter;
    painter.dl = dl;
    painter.fonts = &fonts_;
    painter.texture = [this](const std::string& s) { return sprite_texture(s); };
    painter.editing = input::pointers().editing();
    painter.time = Engine::instance().unscaled_time();
    painter.held = input::pointers().held_button();

    // World canvases belong to the main view.
    Camera* main = Camera::main_camera();
    // World canvases are left out when the main camera was not among the views drawn this frame.
    if (main && std::find(cameras.begin(), cameras.end(), main) != cameras.end())
        for (Canvas* c : ui::world_canvases()) draw_world_canvas(dl, painter, *c, *main, ws);

    PixelRect window = ui::screen_area(ws.x, ws.y);
    for (Canvas* c : ui::screen_canvases()) painter.tree(c->object(), window, scale);
    draw_joysticks(dl, scale, ws);
    draw_editor(scale, ws);
    if (overlay) draw_overlay(stats);

    ImGui::Render();
    gl_->draw(*ImGui::GetDrawData());
}
