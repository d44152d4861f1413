// Screen layout of widgets: anchored rectangles resolved against a window size, and hit tests.
#pragma once
#include <vector>

#include "platform/ui/widgets.h"

namespace ui {

inline constexpr float kReferenceWidth = 1280;
inline constexpr float kReferenceHeight = 720;

// Pixels per reference pixel for a window of this size: by height, so that one layout holds
// at every width from 4:3 to 21:9, within the limits below.
float scale_for(float window_w, float window_h);

// Limits of that scale. Where a window's pixels are the page's CSS pixels (the browser) it is
// held at 0.5 to 1: a control 88 reference pixels tall is then 44 CSS pixels or more on the
// shortest phone, and a tall screen gets no giant ones. Unlimited by default.
void set_scale_limits(float min_scale, float max_scale);

// The rectangle of `o` in window pixels for a window of w x h; objects without a UiRect
// take their parent's rectangle; a screen canvas is the whole window.
PixelRect rect_of(const SceneObject& o, float window_w, float window_h);

// The topmost active, enabled, interactable button under the point on screen canvases
// (canvases by sort order, later siblings over earlier ones; a shown Panel blocks those below).
Button* button_at(float x, float y, float window_w, float window_h);
InputField* input_field_at(float x, float y, float window_w, float window_h);
// A slider under the point takes drags (its value follows the pointer across it).
Slider* slider_at(float x, float y, float window_w, float window_h);

// The rectangle of `o` inside its parent's rectangle `parent` (scale: pixels per reference
// pixel; 1 inside world canvases, whose pixels are their own).
PixelRect child_rect(const SceneObject& o, const PixelRect& parent, float scale);

// Root canvases (not inside another canvas) that are active and enabled, in drawing order:
// bottom first (lower sort order, then earlier in the scene).
std::vector<Canvas*> screen_canvases();
std::vector<Canvas*> world_canvases();
// Pixels of a world canvas: its UiRect size, or world_size at 100 pixels per unit.
Vec2 world_canvas_pixels(const Canvas& c);

// The topmost thing that takes a touch at the point: a button, input field or slider that
// can take it, or a shown blocking panel; null when the touch falls through to the world.
const SceneObject* object_at(float x, float y, float window_w, float window_h);

// True when a button, an input field or a shown blocking panel is under the point: the
// on-screen joysticks leave such touches to the interface.
bool ui_takes_point(float x, float y, float window_w, float window_h);

// Margins of the window the interface keeps clear of (a phone's notch and rounded corners,
// in window pixels); screen canvases lay out in what is left.
void set_safe_area(float left, float top, float right, float bottom);
PixelRect screen_area(float window_w, float window_h);

// The current window size for layout (the renderer updates it; headless it is 1280 x 720).
void set_screen_size(float w, float h);
Vec2 screen_size();

}  // namespace ui
