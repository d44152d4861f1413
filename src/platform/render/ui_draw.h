// Drawing of the widget components with Dear ImGui draw lists: panels, images with their
// fill, sliders, buttons, input fields and (rich) text labels, in window pixels.
#pragma once
#include <imgui.h>

#include <functional>
#include <string>

#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"

namespace render_ui {

struct Fonts {
    ImFont* regular = nullptr;
    ImFont* bold = nullptr;
    ImFont* italic = nullptr;
    ImFont* bold_italic = nullptr;
    ImFont* pick(bool bold, bool italic) const;
};

ImU32 to_imgui(Color c, float alpha = 1);

// Fills `r` (or the disc inside it) up to `amount`: from the left (horizontal), from the
// bottom (vertical) or clockwise from the top (radial). `texture` 0 draws a plain colour.
void fill_shape(ImDrawList* dl, const PixelRect& r, bool circle, int method, float amount, ImU32 color,
                ImTextureID texture = ImTextureID{});

// A label's text laid out in `r`: wrapped at spaces, lines centred vertically, aligned by
// `align` (0 left, 1 centre, 2 right).
void draw_label(ImDrawList* dl, const Fonts& fonts, const PixelRect& r, const TextLabel& label, float scale);

struct Painter {
    ImDrawList* dl = nullptr;
    const Fonts* fonts = nullptr;
    std::function<ImTextureID(const std::string&)> texture;  // a sprite's texture, or 0
    const Button* held = nullptr;                            // drawn pressed
    const InputField* editing = nullptr;                     // drawn by the text editor instead
    double time = 0;                                         // for the caret

    // Draws `o` and its active children inside `parent`.
    void tree(const SceneObject& o, const PixelRect& parent, float scale) const;
    void widgets(const SceneObject& o, const PixelRect& r, float scale) const;
};

}  // namespace render_ui
