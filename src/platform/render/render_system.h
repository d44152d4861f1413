// Installing the renderer: a window (or SDL's offscreen driver) with an OpenGL context,
// device input and drawing. Headless runs install nothing.
#pragma once
#include <string>

class Engine;
class Renderer;

struct RenderOptions {
    bool offscreen = false;  // SDL's offscreen video driver: real GL, no display
    int width = 1280;
    int height = 720;
    bool vsync = true;
    bool gles = false;  // ask for OpenGL ES 3.0 (the phones' API) instead of GL 3.3 core
    std::string title = "Tank Battle";
};

// Whether windows can be shown: a desktop with a display server, or always in a browser.
bool display_present();

// Opens the window and adds the renderer to the engine's systems. Throws std::runtime_error
// (with SDL's reason) when no window or context can be had.
Renderer& install_renderer(Engine& engine, const RenderOptions& options);

// Writes a PNG of the window as it is now. Without a renderer (headless) nothing is drawn:
// it logs that no screenshot was written and returns false.
bool save_screenshot(Engine& engine, const std::string& path);
