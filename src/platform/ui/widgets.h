// Widget state: what game logic and scripts read and write. Drawing is the renderer's
// (platform/render/ui_pass), pointers are platform/input's; layout and hit tests are here so
// that they work headless.
#pragma once
#include <algorithm>
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/registry.h"

// A canvas is the root of a tree of widgets. Screen canvases lay out on a reference
// resolution of 1280 x 720 scaled to the window height; world canvases sit in the 3D world
// (their object's transform) with `world_size` world units across `size` pixels.
class Canvas : public Component {
public:
    enum Mode { Screen = 0, World = 1 };
    int mode = Screen;
    int sort_order = 0;        // higher draws on top and takes input first
    Vec2 world_size{2, 0.3f};  // world canvases: size in world units
};

// Where a widget sits in its parent's rectangle. The anchor points are fractions of the
// parent (0,0 bottom-left .. 1,1 top-right); with anchor_min == anchor_max the widget has a
// fixed `size` in reference pixels and its pivot sits at the anchor plus `offset`; with
// different anchors it stretches and `offset`/`size` are inset/outset margins.
class UiRect : public Component {
public:
    Vec2 anchor_min{0.5f, 0.5f};
    Vec2 anchor_max{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 offset{0, 0};
    Vec2 size{100, 30};
};

// Rectangle in window pixels, origin at the top-left corner of the window, y down.
struct PixelRect {
    float x = 0, y = 0, w = 0, h = 0;
    bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// A text label. With `rich` set, the text carries <color=...>, <b> and <i> markup.
class TextLabel : public Component {
public:
    std::string text;
    float font_size = 24;  // reference pixels
    Color color{1, 1, 1, 1};
    int align = 1;  // 0 left, 1 centre, 2 right
    bool bold = false;
    bool rich = false;
    bool ellipsis = false;  // one line, cut with "…" where it would leave its rectangle
};

class Image : public Component {
public:
    enum FillMethod { Horizontal = 0, Radial = 1, Vertical = 2 };
    Color color{1, 1, 1, 1};
    float fill_amount = 1;  // 0..1
    int fill_method = Horizontal;
    bool circle = false;  // drawn as a disc (joystick bases, radial fills)
    std::string sprite;   // optional picture under assets/ (PNG); empty: a plain shape
};

class Slider : public Component {
public:
    float value = 0;  // 0..1
    Color fill_color{0.2f, 0.8f, 0.3f, 1};
    Color back_color{0.1f, 0.1f, 0.1f, 0.8f};
    void set_value(float v) { value = v < 0 ? 0 : (v > 1 ? 1 : v); }
};

class Button : public Component {
public:
    Bindings on_click;
    bool interactable = true;
    Color color{0.25f, 0.3f, 0.4f, 0.95f};
    // Calls the bindings when the button can take a press (interactable, active, enabled).
    // Returns whether it did.
    bool press();
    void press_op() { press(); }
};

class InputField : public Component {
public:
    std::string text;
    std::string placeholder = "Enter text...";
    int max_length = 32;
    float font_size = 0;  // reference pixels; 0: from the field's height
    Bindings on_value_changed;  // text operations get the field's text
    Bindings on_end_edit;
    bool focused = false;
    // Replaces the text and fires on_value_changed; end_edit() fires on_end_edit.
    void set_text(const std::string& t);
    void end_edit();
    // The text's size in reference pixels for a field this tall (reference pixels).
    float text_size(float height) const { return font_size > 0 ? font_size : std::max(10.f, height * 0.55f); }
};

// A shown or hidden container with an optional background.
class Panel : public Component {
public:
    Color color{0, 0, 0, 0.6f};
    bool block_input = true;  // a shown panel takes the clicks that land on it
};
