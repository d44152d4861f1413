/*
 * Defines the OpenGL function pointers, null at first, and fills them from SDL.
 */
#include "platform/render/gl.h"

#include <SDL.h>

namespace gl {
#define TB_GL_DEFINE(type, name) type name = nullptr;
TB_GL_FUNCTIONS(TB_GL_DEFINE)
#undef TB_GL_DEFINE

bool load(const char** missing) {
// #fn makes the entry's name the text that is both looked up and reported.
#define TB_GL_LOAD(type, fn)                                 \
    fn = reinterpret_cast<type>(SDL_GL_GetProcAddress(#fn)); \
    if (!fn) {                                               \
        if (missing) *missing = #fn;                         \
        return false;                                        \
    }
    TB_GL_FUNCTIONS(TB_GL_LOAD)
#undef TB_GL_LOAD
    return true;
}
}  // namespace gl
