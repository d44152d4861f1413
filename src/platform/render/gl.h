// The OpenGL entry points the renderer uses, loaded at run time through SDL (the same code
// runs on a desktop GL 3.3 core context and on an OpenGL ES 3.0 one).
#pragma once
#include <GL/glcorearb.h>

// The one list of entry points, written as a macro that takes another macro: X is applied to each
// pair of pointer type and function name, so whatever is generated from the list stays in step
// with it. To use a further GL function, add its pair here, with a backslash on every line but the
// last. A // comment between the entries would swallow the rest of the list, because lines are
// joined before comments are removed. Pick functions that both kinds of context have, since a
// single absent one makes load() fail; glClearDepthf is here because OpenGL ES has no glClearDepth
// taking a double.
#define TB_GL_FUNCTIONS(X)                                         \
    X(PFNGLGETSTRINGPROC, glGetString)                             \
    X(PFNGLGETERRORPROC, glGetError)                               \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                         \
    X(PFNGLVIEWPORTPROC, glViewport)                               \
    X(PFNGLSCISSORPROC, glScissor)                                 \
    X(PFNGLENABLEPROC, glEnable)                                   \
    X(PFNGLDISABLEPROC, glDisable)                                 \
    X(PFNGLCLEARCOLORPROC, glClearColor)                           \
    X(PFNGLCLEARDEPTHFPROC, glClearDepthf)                         \
    X(PFNGLCLEARPROC, glClear)                                     \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                             \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                             \
    X(PFNGLCULLFACEPROC, glCullFace)                               \
    X(PFNGLFRONTFACEPROC, glFrontFace)                             \
    X(PFNGLBLENDFUNCPROC, glBlendFunc)                             \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)             \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                     \
    X(PFNGLPOLYGONOFFSETPROC, glPolygonOffset)                     \
    X(PFNGLCOLORMASKPROC, glColorMask)                             \
    X(PFNGLREADPIXELSPROC, glReadPixels)                           \
    X(PFNGLREADBUFFERPROC, glReadBuffer)                           \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                         \
    X(PFNGLFINISHPROC, glFinish)                                   \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                           \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                     \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                           \
    X(PFNGLBUFFERDATAPROC, glBufferData)                           \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                     \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                 \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)           \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                 \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray) \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)         \
    X(PFNGLVERTEXATTRIBDIVISORPROC, glVertexAttribDivisor)         \
    X(PFNGLDRAWELEMENTSINSTANCEDPROC, glDrawElementsInstanced)     \
    X(PFNGLDRAWELEMENTSPROC, glDrawElements)                       \
    X(PFNGLCREATESHADERPROC, glCreateShader)                       \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                       \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                       \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                     \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                         \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)               \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                     \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                     \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                       \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)           \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                         \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                       \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)             \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                           \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)           \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                             \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                             \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                             \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                             \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)               \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                         \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                   \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                     \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                           \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                     \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)           \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                 \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)   \
    X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)

namespace gl {
// Turns X(PFNGLCLEARPROC, glClear) into "extern PFNGLCLEARPROC glClear;", a pointer variable and
// not a function. The semicolon belongs to this macro because the list puts nothing between its
// entries. Being extern, these lines only declare: each pointer needs its definition in exactly
// one source file, or the program will not link.
#define TB_GL_DECLARE(type, name) extern type name;
// Expanded inside the namespace so that the pointers do not clash with functions of the same names
// that a system GL library exports; a source file writes "using namespace gl" and then calls them
// like plain GL. Each call goes through its pointer, so load() has to succeed, with a context
// current, before the first one. The list macro itself stays defined after this, so a source file
// that includes this header can expand it again with an X of its own.
TB_GL_FUNCTIONS(TB_GL_DECLARE)
#undef TB_GL_DECLARE

// Loads every entry point from the current context; false (with the missing name in
// `missing`) when one is absent.
bool load(const char** missing);
}  // namespace gl
