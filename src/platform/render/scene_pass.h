// The 3D part of a frame: the shadow map of the first enabled directional light, fitted
// round what the main camera looks at, then each camera's view (meshes drawn instanced,
// opaque then transparent, culled per view, with light, shadows and fog). Needs the
// window's GL context current.
#pragma once
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/render/gl.h"
#include "platform/render/gl_program.h"
#include "platform/render/mesh.h"
#include "platform/render/renderer.h"

class Camera;

namespace scene_pass {

struct Instance {
    float model[16];
    float color[4];
    float unlit;
    float normal[9];  // inverse transpose of the model's upper 3 x 3
};
static_assert(sizeof(Instance) == 30 * sizeof(float));

// One set of instances of a mesh with its own buffer and vertex array.
struct InstanceSet {
    GLuint vao = 0, vbo = 0;
    size_t capacity = 0;
    std::vector<Instance> items;
    std::vector<Vec4> bounds;       // world bounding sphere of each item: centre, radius
    std::vector<Instance> visible;  // the items one view draws
};

// What a view keeps: inside its frustum and at least a pixel or so across.
struct ViewCull {
    Vec4 planes[6];
    bool orthographic = false;
    float pixels_per_unit = 0;  // at distance 1 (perspective) or anywhere (orthographic)
    float min_pixels = 0;       // 0: no size test

    ViewCull(const Mat4& vp, bool ortho, float proj_y, float viewport_h, float min_px)
        : orthographic(ortho), pixels_per_unit(proj_y * viewport_h * 0.5f), min_pixels(min_px) {
        Mat4 t = glm::transpose(vp);  // rows of vp
        planes[0] = t[3] + t[0];
        planes[1] = t[3] - t[0];
        planes[2] = t[3] + t[1];
        planes[3] = t[3] - t[1];
        planes[4] = t[3] + t[2];
        planes[5] = t[3] - t[2];
        for (auto& p : planes) p /= glm::length(Vec3(p));
        view_row = t[3];
    }
    bool keeps(const Vec4& b) const {
        Vec3 c(b);
        for (auto& p : planes)
            if (glm::dot(Vec3(p), c) + p.w < -b.w) return false;
        if (min_pixels > 0) {
            float w = orthographic ? 1.f : std::max(1e-3f, glm::dot(Vec3(view_row), c) + view_row.w);
            if (b.w * pixels_per_unit / w < min_pixels) return false;
        }
        return true;
    }

private:
    Vec4 view_row{0};
};

struct GpuMesh {
    std::weak_ptr<const Mesh> source;
    GLuint vertices = 0, indices = 0;
    GLsizei index_count = 0;
    Vec3 centre{0};
    float radius = 0;
    InstanceSet opaque, transparent, casters;
    bool used = false;
};

}  // namespace scene_pass

class ScenePass {
public:
    // Builds the shaders; throws std::runtime_error when they do not compile.
    ScenePass(bool gles, int shadow_map_size);
    ~ScenePass();
    ScenePass(const ScenePass&) = delete;
    ScenePass& operator=(const ScenePass&) = delete;

    // Draws the cameras (in that order) into the window's framebuffer of `drawable` pixels.
    void draw(const std::vector<Camera*>& cameras, Vec2 drawable, const RenderSettings& settings,
              Renderer::Stats& stats);

private:
    using GpuMesh = scene_pass::GpuMesh;
    using InstanceSet = scene_pass::InstanceSet;
    using Instance = scene_pass::Instance;
    using ViewCull = scene_pass::ViewCull;

    struct Light {
        Vec3 dir{0}, color{0};
        Mat4 view_proj{1};  // of the shadow map
        bool shadows = false;
    };

    // The frame's phases, in order.
    void collect(Renderer::Stats& stats);  // the enabled mesh renderers, as instances by mesh
    Light find_light(const RenderSettings& settings, const Renderer::Stats& stats);
    void draw_shadow_map(const Light& light, Renderer::Stats& stats);
    void start_views(const Light& light, const RenderSettings& settings, Vec2 drawable);
    void draw_view(Camera& cam, Vec2 drawable, const RenderSettings& settings, Renderer::Stats& stats);

    GpuMesh& gpu_mesh(const std::shared_ptr<const Mesh>& m);
    void free_buffers(GpuMesh& gm);
    void upload(InstanceSet& set, const std::vector<Instance>& items);
    int draw_visible(const GpuMesh& gm, InstanceSet& set, const ViewCull& cull);  // draw calls made
    void ensure_shadow_map(int size);

    ShaderProgram mesh_program_, shadow_program_;
    std::unordered_map<const Mesh*, GpuMesh> meshes_;
    GLuint shadow_fbo_ = 0, shadow_texture_ = 0;
    int shadow_size_ = 0;
};
