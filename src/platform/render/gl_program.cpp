/*
 * Compiles a vertex and a fragment shader, links them into one GL program and answers uniform
 * locations from a cache. build() drops the former program first, puts the dialect's header before
 * each source and leaves id at 0 on failure, with the failing step named ahead of the driver's
 * log. Calls need a current GL context.
 */
#include "platform/render/gl_program.h"

#include <algorithm>
#include <vector>

using namespace gl;

namespace {
// The driver's log of a shader (glGetShaderiv, glGetShaderInfoLog) or a program (the pair for programs).
template <class GetIv, class GetLog>
std::string info_log(GLuint object, GetIv get_iv, GetLog get_log) {
    GLint len = 0;
    get_iv(object, GL_INFO_LOG_LENGTH, &len);
    // At least one zeroed byte, so a log of length 0 still reads as an empty string.
    std::vector<char> log(size_t(std::max(len, 1)));
    get_log(object, GLsizei(log.size()), nullptr, log.data());
    return log.data();
}

GLuint compile(GLenum stage, const std::string& source, std::string* error) {
    GLuint s = glCreateShader(stage);
    const char* src = source.c_str();
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        if (error)
            *error = (stage == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") +
                     info_log(s, glGetShaderiv, glGetShaderInfoLog);
        glDeleteShader(s);
        return 0;
    }
    return s;
}
}  // namespace

bool ShaderProgram::build(const char* vertex, const char* fragment, shaders::Dialect dialect, std::string* error) {
    destroy();
    GLuint vs = compile(GL_VERTEX_SHADER, shaders::header(dialect, false) + vertex, error);
    if (!vs) return false;
    GLuint fs = compile(GL_FRAGMENT_SHADER, shaders::header(dialect, true) + fragment, error);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    id = glCreateProgram();
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    glLinkProgram(id);
    // While attached, the shaders are only marked for deletion; GL frees them along with the
    // program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (error) *error = "link: " + info_log(id, glGetProgramiv, glGetProgramInfoLog);
        glDeleteProgram(id);
        id = 0;
        return false;
    }
    return true;
}

GLint ShaderProgram::uniform(const char* name) {
    auto it = uniforms_.find(name);
    if (it != uniforms_.end()) return it->second;
    GLint loc = glGetUniformLocation(id, name);
    // A name the program lacks is cached too, as -1, which glUniform calls silently ignore.
    uniforms_.emplace(name, loc);
    return loc;
}

void ShaderProgram::destroy() {
    if (id) glDeleteProgram(id);
    id = 0;
    // Locations belong to one linked program; kept over a rebuild, they could address the wrong
    // uniform.
    uniforms_.clear();
}
