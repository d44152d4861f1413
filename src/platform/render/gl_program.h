// A linked shader program with its uniform locations looked up once.
#pragma once
#include <string>
#include <unordered_map>

#include "platform/render/gl.h"
#include "platform/render/shaders.h"

struct ShaderProgram {
    GLuint id = 0;
    // Compiles both stages with the dialect's header; false with the driver's log in `error`.
    bool build(const char* vertex, const char* fragment, shaders::Dialect dialect, std::string* error);
    GLint uniform(const char* name);
    void destroy();

private:
    std::unordered_map<std::string, GLint> uniforms_;
};
