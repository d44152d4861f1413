// GLSL sources of the renderer, written once for two dialects: desktop GL 3.3 core and
// OpenGL ES 3.0 (phones). Only the first lines differ.
#pragma once
#include <string>

namespace shaders {
enum class Dialect { Desktop330, Es300 };

std::string header(Dialect d, bool fragment);
// Lit/unlit meshes, instanced: per-instance model matrix, colour and material.
extern const char* const kMeshVertex;
extern const char* const kMeshFragment;
// Depth only, from the light.
extern const char* const kShadowVertex;
extern const char* const kShadowFragment;
}  // namespace shaders
