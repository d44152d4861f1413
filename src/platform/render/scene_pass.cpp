/*
 * Draws the 3D scene in two stages: first depth as seen from the light, then each camera's view,
 * which samples that depth for shadows. Each frame collect sorts the mesh renderers into per-mesh
 * lists of instances, and both stages cull those lists and draw what is left through draw_visible.
 * GPU buffers are cached by mesh in meshes_ and outlive the frame, while the lists are refilled
 * every time. The steps share GL state and the cached shadow map, so their order in draw matters.
 * Every method here, the destructor included, needs the GL context current.
 */
#include "platform/render/scene_pass.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <stdexcept>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/render/camera.h"
#include "platform/render/directional_light.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/shaders.h"

using namespace gl;

ScenePass::ScenePass(bool gles, int shadow_map_size) {
    auto dialect = gles ? shaders::Dialect::Es300 : shaders::Dialect::Desktop330;
    std::string err;
    if (!mesh_program_.build(shaders::kMeshVertex, shaders::kMeshFragment, dialect, &err))
        throw std::runtime_error("mesh shader: " + err);
    if (!shadow_program_.build(shaders::kShadowVertex, shaders::kShadowFragment, dialect, &err))
        throw std::runtime_error("shadow shader: " + err);
    // Made up front because start_views binds shadow_texture_ in every frame, even one that draws
    // no shadows.
    ensure_shadow_map(shadow_map_size);
}

ScenePass::~ScenePass() {
    for (auto& [k, gm] : meshes_) free_buffers(gm);
    if (shadow_fbo_) glDeleteFramebuffers(1, &shadow_fbo_);
    if (shadow_texture_) glDeleteTextures(1, &shadow_texture_);
    mesh_program_.destroy();
    shadow_program_.destroy();
}

// GpuMesh holds plain GL names and has no destructor that frees them, so this must run before an
// entry leaves meshes_. GL ignores the name 0.
void ScenePass::free_buffers(GpuMesh& gm) {
    for (InstanceSet* s : {&gm.opaque, &gm.transparent, &gm.casters}) {
        glDeleteVertexArrays(1, &s->vao);
        glDeleteBuffers(1, &s->vbo);
    }
    glDeleteBuffers(1, &gm.vertices);
    glDeleteBuffers(1, &gm.indices);
}

// Remakes the depth texture and its framebuffer when the size changes, and returns at once
// otherwise, so find_light can call it each frame. A remake leaves the window's framebuffer bound.
void ScenePass::ensure_shadow_map(int size) {
    if (size == shadow_size_ && shadow_fbo_) return;
    if (shadow_fbo_) glDeleteFramebuffers(1, &shadow_fbo_);
    if (shadow_texture_) glDeleteTextures(1, &shadow_texture_);
    glGenTextures(1, &shadow_texture_);
    glBindTexture(GL_TEXTURE_2D, shadow_texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With compare mode on, a sample gives the result of the depth test instead of the stored
    // depth, and linear filtering then softens the shadow's edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadow_fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow_texture_, 0);
    // The framebuffer has depth and no colour, so colour drawing and reading are switched off.
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log_error("render: the shadow map framebuffer is incomplete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shadow_size_ = size;
}

// Finds or builds the GPU copy of a mesh. The key is a bare address, so the weak pointer tells
// whether the entry still belongs to a living mesh. The reference stays valid while other meshes
// are added, as unordered_map does not move its elements.
ScenePass::GpuMesh& ScenePass::gpu_mesh(const std::shared_ptr<const Mesh>& m) {
    auto it = meshes_.find(m.get());
    if (it != meshes_.end() && !it->second.source.expired()) return it->second;
    if (it != meshes_.end()) {  // a mesh built in code was freed and its address reused
        free_buffers(it->second);
        meshes_.erase(it);
    }
    GpuMesh gm;
    gm.source = m;
    std::vector<float> interleaved;
    interleaved.reserve(m->positions.size() * 6);
    for (size_t i = 0; i < m->positions.size(); ++i) {
        // Vertices beyond the end of the normals list get the up direction, so a mesh without
        // normals still fills its buffer.
        Vec3 p = m->positions[i], n = i < m->normals.size() ? m->normals[i] : kWorldUp;
        interleaved.insert(interleaved.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    }
    // The bounding sphere sits at the middle of the bounding box and reaches the farthest vertex.
    // Vertices at x = 0 and x = 2 give centre 1 and radius 1. An empty mesh keeps centre 0 and
    // radius 0.
    Vec3 lo(1e30f), hi(-1e30f);
    for (Vec3 p : m->positions) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    if (!m->positions.empty()) gm.centre = (lo + hi) * 0.5f;
    for (Vec3 p : m->positions) gm.radius = std::max(gm.radius, glm::length(p - gm.centre));
    glGenBuffers(1, &gm.vertices);
    glBindBuffer(GL_ARRAY_BUFFER, gm.vertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * sizeof(float)), interleaved.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &gm.indices);
    gm.index_count = GLsizei(m->indices.size());
    // The three sets share vertices and indices but have their own vertex array and instance
    // buffer. An attribute pointer records the array buffer bound at the time of the call, hence
    // the switch from gm.vertices to s->vbo halfway.
    for (InstanceSet* s : {&gm.opaque, &gm.transparent, &gm.casters}) {
        glGenVertexArrays(1, &s->vao);
        glGenBuffers(1, &s->vbo);
        glBindVertexArray(s->vao);
        glBindBuffer(GL_ARRAY_BUFFER, gm.vertices);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
        // The index buffer binding belongs to the vertex array, so each set must bind it; the data
        // is uploaded once, on the first pass.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gm.indices);
        if (s == &gm.opaque)
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m->indices.size() * sizeof(uint32_t)), m->indices.data(),
                         GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, s->vbo);
        // A 4 x 4 matrix takes four attribute slots, 2 to 5, one per column. Divisor 1 moves on
        // once per instance instead of once per vertex.
        for (int c = 0; c < 4; ++c) {
            glEnableVertexAttribArray(GLuint(2 + c));
            glVertexAttribPointer(GLuint(2 + c), 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(c * 4 * sizeof(float)));
            glVertexAttribDivisor(GLuint(2 + c), 1);
        }
        glEnableVertexAttribArray(6);
        glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<void*>(offsetof(Instance, color)));
        glVertexAttribDivisor(6, 1);
        glEnableVertexAttribArray(7);
        glVertexAttribPointer(7, 1, GL_FLOAT, GL_FALSE, sizeof(Instance),
                              reinterpret_cast<void*>(offsetof(Instance, unlit)));
        glVertexAttribDivisor(7, 1);
        // The normal matrix takes slots 8 to 10. It follows 16 + 4 + 1 floats, so its columns
        // start at bytes 84, 96 and 108 of the 120-byte Instance.
        for (int c = 0; c < 3; ++c) {
            glEnableVertexAttribArray(GLuint(8 + c));
            glVertexAttribPointer(GLuint(8 + c), 3, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(offsetof(Instance, normal) + size_t(c) * 3 * sizeof(float)));
            glVertexAttribDivisor(GLuint(8 + c), 1);
        }
    }
    // Unbound so that a later index buffer binding cannot change the last vertex array.
    glBindVertexArray(0);
    return meshes_[m.get()] = std::move(gm);
}

void ScenePass::upload(InstanceSet& set, const std::vector<Instance>& items) {
    if (items.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, set.vbo);
    size_t bytes = items.size() * sizeof(Instance);
    // Capacity is in bytes and at least doubles, so a slowly growing set seldom reallocates. Room
    // for 10 instances is 1200 bytes; an 11th needs 1320 and gets 2400. The old contents may go,
    // since the whole list is written next.
    if (bytes > set.capacity) {
        set.capacity = std::max(bytes, set.capacity * 2);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(set.capacity), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes), items.data());
}

// Packs the instances the view keeps and draws them in one call, returning 1, or 0 when nothing is
// left. items and bounds must run in parallel. Each view overwrites the same buffer; GL carries
// out commands in order, so earlier draws keep their data.
int ScenePass::draw_visible(const GpuMesh& gm, InstanceSet& set, const ViewCull& cull) {
    if (set.items.empty() || gm.index_count == 0) return 0;
    set.visible.clear();
    for (size_t i = 0; i < set.items.size(); ++i)
        if (cull.keeps(set.bounds[i])) set.visible.push_back(set.items[i]);
    if (set.visible.empty()) return 0;
    upload(set, set.visible);
    glBindVertexArray(set.vao);
    glDrawElementsInstanced(GL_TRIANGLES, gm.index_count, GL_UNSIGNED_INT, nullptr, GLsizei(set.visible.size()));
    return 1;
}

void ScenePass::collect(Renderer::Stats& stats) {
    // Meshes built in code that nothing holds any more give their buffers back.
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (!it->second.source.expired()) {
            ++it;
            continue;
        }
        free_buffers(it->second);
        it = meshes_.erase(it);
    }
    // Lists are emptied but buffers stay, so a mesh nobody shows this frame costs no new upload
    // when it returns. The used flag lets the draw loops skip it.
    for (auto& [k, gm] : meshes_) {
        for (InstanceSet* set : {&gm.opaque, &gm.transparent, &gm.casters}) {
            set->items.clear();
            set->bounds.clear();
        }
        gm.used = false;
    }
    stats.instances = 0;
    stats.shadow_casters = 0;
    for (MeshRenderer* r : Engine::instance().find_components<MeshRenderer>()) {
        if (!r->enabled()) continue;
        const auto& shape = r->shape();
        if (!shape) continue;
        GpuMesh& gm = gpu_mesh(shape);
        gm.used = true;
        Instance in;
        Mat4 m = r->object().world_matrix();
        std::copy(glm::value_ptr(m), glm::value_ptr(m) + 16, in.model);
        in.color[0] = r->color.r;
        in.color[1] = r->color.g;
        in.color[2] = r->color.b;
        in.color[3] = r->color.a;
        in.unlit = r->material == MeshRenderer::Unlit ? 1.f : 0.f;
        // The inverse transpose keeps normals at right angles to the surface under uneven scale: a
        // scale of 2 along x multiplies the normal's x by 0.5.
        glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
        std::copy(glm::value_ptr(nm), glm::value_ptr(nm) + 9, in.normal);
        // The longest column is the largest axis scale, so the sphere still encloses a mesh scaled
        // unevenly. Scale (1, 3, 2) turns radius 0.5 into 1.5.
        float grow = std::max({glm::length(Vec3(m[0])), glm::length(Vec3(m[1])), glm::length(Vec3(m[2]))});
        Vec4 bound(Vec3(m * Vec4(gm.centre, 1)), gm.radius * grow);
        // Alpha below 0.999 goes to the blended pass and casts no shadow; the test for casters
        // below must keep the same threshold.
        InstanceSet& set = r->color.a < 0.999f ? gm.transparent : gm.opaque;
        set.items.push_back(in);
        set.bounds.push_back(bound);
        if (r->cast_shadows && r->color.a >= 0.999f) {
            gm.casters.items.push_back(in);
            gm.casters.bounds.push_back(bound);
            ++stats.shadow_casters;
        }
        ++stats.instances;
    }
}

// collect comes first because find_light needs its count of casters, and the shadow map must be
// finished before the views sample it. draw_calls is added to here, not reset.
void ScenePass::draw(const std::vector<Camera*>& cameras, Vec2 drawable, const RenderSettings& settings,
                     Renderer::Stats& stats) {
    collect(stats);
    Light light = find_light(settings, stats);
    if (light.shadows) draw_shadow_map(light, stats);
    start_views(light, settings, drawable);
    for (Camera* cam : cameras) draw_view(*cam, drawable, settings, stats);
    // Leaves plain state for whatever draws next: no scissor, culling or depth test, and a
    // viewport over the whole drawable.
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, int(drawable.x), int(drawable.y));
}

// The first enabled directional light, and its shadow map's view fitted round what the main
// camera looks at.
ScenePass::Light ScenePass::find_light(const RenderSettings& settings, const Renderer::Stats& stats) {
    DirectionalLight* found = nullptr;
    for (auto* l : Engine::instance().find_components<DirectionalLight>())
        if (l->enabled()) {
            found = l;
            break;
        }
    Light light;
    // Without a light the direction is a fixed slant, which keeps the vector valid, and the colour
    // is black.
    light.dir = found ? glm::normalize(found->object().forward()) : glm::normalize(Vec3(0.3f, -1, 0.4f));
    light.color = found ? Vec3(found->color.r, found->color.g, found->color.b) * found->intensity : Vec3(0);
    light.shadows = settings.shadows && found && found->shadows && stats.shadow_casters > 0;
    if (!light.shadows) return light;
    // Must come before the texel size is worked out, which reads shadow_size_.
    ensure_shadow_map(settings.shadow_map_size);
    Camera* main = Camera::main_camera();
    // A shadow distance of 50 puts the centre 25 ahead of the camera with radius 37.5, so the map
    // also covers 12.5 behind it. Without a main camera it is centred on the origin.
    float reach = std::max(5.f, settings.shadow_distance);
    Vec3 centre = main ? main->object().position() + main->object().forward() * (reach * 0.5f) : Vec3(0);
    float radius = reach * 0.75f;
    // lookAt breaks down when up is parallel to the view direction, so a nearly vertical light
    // uses the forward axis.
    Vec3 up = std::abs(glm::dot(light.dir, kWorldUp)) > 0.99f ? kWorldForward : kWorldUp;
    // Snap the centre to whole shadow texels so that edges do not crawl as the camera moves.
    Mat4 view = glm::lookAtLH(Vec3(0), light.dir, up);
    // Radius 37.5 on a 2048 map gives texels of about 0.0366, so a light-space x of 1.0 snaps down
    // to 0.989. The view used for this sits at the origin, so the grid stays put while the light's
    // direction does. Depth needs no snapping.
    float texel = 2 * radius / float(shadow_size_);
    Vec3 ls = Vec3(view * Vec4(centre, 1));
    ls.x = std::floor(ls.x / texel) * texel;
    ls.y = std::floor(ls.y / texel) * texel;
    centre = Vec3(glm::inverse(view) * Vec4(ls, 1));
    // The eye stands two radii back and the far plane is at four, so casters up to two radii from
    // the centre towards the light are drawn.
    Mat4 lview = glm::lookAtLH(centre - light.dir * (radius * 2), centre, up);
    Mat4 lproj = glm::orthoLH_NO(-radius, radius, -radius, radius, 0.1f, radius * 4);
    light.view_proj = lproj * lview;
    return light;
}

void ScenePass::draw_shadow_map(const Light& light, Renderer::Stats& stats) {
    glBindFramebuffer(GL_FRAMEBUFFER, shadow_fbo_);
    glViewport(0, 0, shadow_size_, shadow_size_);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    // glClear obeys the depth mask, so writing must be on before the clear.
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glClearDepthf(1);
    glClear(GL_DEPTH_BUFFER_BIT);
    glDisable(GL_CULL_FACE);  // floors are one-sided planes; both sides cast
    // Pushes the stored depth slightly away from the light, so that lit surfaces do not shadow
    // themselves in stripes.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 2.0f);
    glUseProgram(shadow_program_.id);
    glUniformMatrix4fv(shadow_program_.uniform("u_light_view_proj"), 1, GL_FALSE, glm::value_ptr(light.view_proj));
    // Culls against the light's box, not a camera's, so things off screen still cast into view. A
    // minimum of 0 pixels turns the size test off.
    ViewCull light_cull(light.view_proj, true, 0, 0, 0);
    for (auto& [k, gm] : meshes_)
        if (gm.used) stats.draw_calls += draw_visible(gm, gm.casters, light_cull);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Clears the window and sets what every view shares: the light, its shadow map, the fog colour.
void ScenePass::start_views(const Light& light, const RenderSettings& settings, Vec2 drawable) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, int(drawable.x), int(drawable.y));
    // The scissor also limits glClear; with it off the whole window turns black, including parts
    // no camera covers.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClearDepthf(1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // glUniform calls act on the program in use, so it is selected before they are made.
    glUseProgram(mesh_program_.id);
    glUniform1i(mesh_program_.uniform("u_shadow_map"), 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadow_texture_);
    glUniformMatrix4fv(mesh_program_.uniform("u_light_view_proj"), 1, GL_FALSE, glm::value_ptr(light.view_proj));
    glUniform3f(mesh_program_.uniform("u_light_dir"), light.dir.x, light.dir.y, light.dir.z);
    glUniform3f(mesh_program_.uniform("u_light_color"), light.color.x, light.color.y, light.color.z);
    glUniform3f(mesh_program_.uniform("u_ambient"), settings.ambient.r, settings.ambient.g, settings.ambient.b);
    glUniform3f(mesh_program_.uniform("u_fog_color"), settings.fog_color.r, settings.fog_color.g, settings.fog_color.b);
    glUniform1i(mesh_program_.uniform("u_use_shadows"), light.shadows ? 1 : 0);
    glUniform1f(mesh_program_.uniform("u_shadow_texel"), 1.f / float(std::max(1, shadow_size_)));
}

// Draws one camera into its share of the window: a viewport size of 0.25 by 0.25 on a 1920 x 1080
// drawable is 480 x 270 pixels. An empty rectangle is skipped, which also keeps the aspect ratio
// from dividing by zero.
void ScenePass::draw_view(Camera& cam, Vec2 drawable, const RenderSettings& settings, Renderer::Stats& stats) {
    float dw = drawable.x, dh = drawable.y;
    int vx = int(cam.viewport_position.x * dw), vy = int(cam.viewport_position.y * dh);
    int vw = int(cam.viewport_size.x * dw), vh = int(cam.viewport_size.y * dh);
    if (vw <= 0 || vh <= 0) return;
    glViewport(vx, vy, vw, vh);
    // glClear ignores the viewport, so the scissor keeps this camera's clear off its neighbours.
    glEnable(GL_SCISSOR_TEST);
    glScissor(vx, vy, vw, vh);
    glDepthMask(GL_TRUE);
    if (cam.clear == Camera::ClearColor) {
        glClearColor(cam.clear_color.r, cam.clear_color.g, cam.clear_color.b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        // Keeps the colours earlier cameras left, while fresh depth lets this view draw over them.
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    // proj[1][1] gives the cull its scale: at 1.732 and 1080 pixels high, one unit at distance 1
    // spans about 935 pixels, so a sphere of radius 0.05 at distance 50 measures 0.94 and is
    // dropped.
    Mat4 proj = cam.projection_matrix(float(vw) / float(vh));
    Mat4 vp = proj * cam.view_matrix();
    // Things under about a pixel are left out: the minimap skips shells and wheels.
    ViewCull cull(vp, cam.projection == Camera::Orthographic, proj[1][1], float(vh), 1.0f);
    Vec3 eye = cam.object().position();
    glUseProgram(mesh_program_.id);
    glUniformMatrix4fv(mesh_program_.uniform("u_view_proj"), 1, GL_FALSE, glm::value_ptr(vp));
    glUniform3f(mesh_program_.uniform("u_camera_pos"), eye.x, eye.y, eye.z);
    bool fog = cam.projection == Camera::Perspective && settings.fog_end > settings.fog_start;
    // An end equal to the start means no fog, as in the settings.
    glUniform2f(mesh_program_.uniform("u_fog_range"), settings.fog_start, fog ? settings.fog_end : settings.fog_start);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Meshes wind (a, b, c) with cross(b - a, c - a) outwards; a left-handed view keeps
    // that clockwise on screen for faces that look at the camera.
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);
    for (auto& [k, gm] : meshes_)
        if (gm.used) stats.draw_calls += draw_visible(gm, gm.opaque, cull);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Transparent meshes are still tested against the opaque depth but write none, so they do not
    // hide one another.
    glDepthMask(GL_FALSE);
    for (auto& [k, gm] : meshes_)
        if (gm.used) stats.draw_calls += draw_visible(gm, gm.transparent, cull);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}
