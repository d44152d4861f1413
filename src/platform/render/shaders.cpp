/*
 * GLSL bodies for two instanced programs: one shades meshes with a directional light, shadows and
 * fog, the other writes only depth from the light. The bodies carry no version line, so the text
 * from header must come first in each compiled source. The vertex stages agree on attribute
 * locations, and the v_ outputs of the mesh vertex stage must match the inputs of its fragment
 * stage in name and type.
 */
#include "platform/render/shaders.h"

namespace shaders {

// ES 3.00 gives fragment shaders no default precision for float or sampler2DShadow, so both are
// declared there. The version directive has to be the very first thing in the source.
std::string header(Dialect d, bool fragment) {
    if (d == Dialect::Es300)
        return fragment ? "#version 300 es\nprecision highp float;\nprecision highp sampler2DShadow;\n"
                        : "#version 300 es\nprecision highp float;\n";
    return "#version 330 core\n";
}

// Locations 2 to 10 take the 30 floats of an Instance in its order: 16 for the model, 4 colour, 1
// unlit, 9 normal matrix. Matrices arrive as columns. Changing the struct means changing these and
// the attribute setup together.
const char* const kMeshVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 i_model0;
layout(location = 3) in vec4 i_model1;
layout(location = 4) in vec4 i_model2;
layout(location = 5) in vec4 i_model3;
layout(location = 6) in vec4 i_color;
layout(location = 7) in float i_unlit;
layout(location = 8) in vec3 i_normal0;
layout(location = 9) in vec3 i_normal1;
layout(location = 10) in vec3 i_normal2;
uniform mat4 u_view_proj;
uniform mat4 u_light_view_proj;
out vec3 v_normal;
out vec3 v_world;
out vec4 v_color;
out float v_unlit;
out vec4 v_light_clip;
void main() {
    mat4 model = mat4(i_model0, i_model1, i_model2, i_model3);
    vec4 world = model * vec4(a_position, 1.0);
    // The normal matrix (inverse transpose, right under non-uniform scale such as long
    // barrels and flat hulls) comes per instance: the phone's GPU and llvmpipe's vertex
    // stage both do better without an inverse per vertex.
    v_normal = mat3(i_normal0, i_normal1, i_normal2) * a_normal;
    v_world = world.xyz;
    v_color = i_color;
    v_unlit = i_unlit;
    v_light_clip = u_light_view_proj * world;
    gl_Position = u_view_proj * world;
}
)";

// Points outside the shadow map count as lit. The depth bias grows from 0.0015 facing the light to
// 0.0055 edge-on, and four comparisons half a texel away are averaged. Unlit colours skip light
// and shadow but still get fog: with a range of 50 to 150, distance 100 mixes in half.
const char* const kMeshFragment = R"(
in vec3 v_normal;
in vec3 v_world;
in vec4 v_color;
in float v_unlit;
in vec4 v_light_clip;
uniform vec3 u_light_dir;      // the way the light travels
uniform vec3 u_light_color;
uniform vec3 u_ambient;
uniform vec3 u_camera_pos;
uniform vec3 u_fog_color;
uniform vec2 u_fog_range;      // start, end; end <= start: no fog
uniform int u_use_shadows;
uniform float u_shadow_texel;
uniform sampler2DShadow u_shadow_map;
out vec4 frag_color;

float shadow_factor(vec3 n) {
    if (u_use_shadows == 0) return 1.0;
    vec3 p = v_light_clip.xyz / v_light_clip.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    float slope = 1.0 - clamp(dot(n, -u_light_dir), 0.0, 1.0);
    float bias = 0.0015 + 0.004 * slope;
    float sum = 0.0;
    for (int y = -1; y <= 1; y += 2)
        for (int x = -1; x <= 1; x += 2)
            sum += texture(u_shadow_map, vec3(p.xy + vec2(float(x), float(y)) * 0.5 * u_shadow_texel, p.z - bias));
    return sum * 0.25;
}

void main() {
    vec3 color = v_color.rgb;
    if (v_unlit < 0.5) {
        vec3 n = normalize(v_normal);
        float diffuse = max(dot(n, -u_light_dir), 0.0);
        color = v_color.rgb * (u_ambient + u_light_color * diffuse * shadow_factor(n));
    }
    if (u_fog_range.y > u_fog_range.x) {
        float d = length(v_world - u_camera_pos);
        float f = clamp((d - u_fog_range.x) / (u_fog_range.y - u_fog_range.x), 0.0, 1.0);
        color = mix(color, u_fog_color, f);
    }
    frag_color = vec4(color, v_color.a);
}
)";

// Uses the locations of kMeshVertex without the normal. Both programs need the same light matrix,
// or the stored and compared depths disagree.
const char* const kShadowVertex = R"(
layout(location = 0) in vec3 a_position;
layout(location = 2) in vec4 i_model0;
layout(location = 3) in vec4 i_model1;
layout(location = 4) in vec4 i_model2;
layout(location = 5) in vec4 i_model3;
uniform mat4 u_light_view_proj;
void main() {
    mat4 model = mat4(i_model0, i_model1, i_model2, i_model3);
    gl_Position = u_light_view_proj * model * vec4(a_position, 1.0);
}
)";

// Depth is written without any shader output, but ES still needs a fragment stage to link a
// program.
const char* const kShadowFragment = R"(
void main() {}
)";

}  // namespace shaders
