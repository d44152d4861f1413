// Draws Dear ImGui's draw data (the interface's shapes, text and pictures) with OpenGL. The
// GL state it needs is set, never read back: in a page, WebGL answers a state query with a
// round trip to the browser's GPU process, and under load the handful a frame took most of
// a battle frame's time.
#pragma once
#include <imgui.h>

#include "platform/render/gl.h"
#include "platform/render/gl_program.h"

class DrawListGl {
public:
    // Builds the program, the buffers and the font atlas's texture (the fonts are added by then).
    explicit DrawListGl(bool gles);
    ~DrawListGl();
    DrawListGl(const DrawListGl&) = delete;
    DrawListGl& operator=(const DrawListGl&) = delete;

    // Draws over the current framebuffer; leaves blending on and the scissor test off.
    void draw(const ImDrawData& data);

private:
    ShaderProgram program_;
    GLuint vao_ = 0, vertices_ = 0, indices_ = 0, font_ = 0;
};
