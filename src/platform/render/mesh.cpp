#include "platform/render/mesh.h"

#include <array>
#include <cmath>
#include <glm/gtc/constants.hpp>

void Mesh::add_quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal) {
    auto base = uint32_t(positions.size());
    for (Vec3 p : {a, b, c, d}) {
        positions.push_back(p);
        normals.push_back(normal);
    }
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
}

void Mesh::add_triangle(Vec3 a, Vec3 b, Vec3 c) {
    Vec3 n = glm::cross(b - a, c - a);
    float len = glm::length(n);
    n = len > 0 ? n / len : kWorldUp;
    auto base = uint32_t(positions.size());
    for (Vec3 p : {a, b, c}) {
        positions.push_back(p);
        normals.push_back(n);
    }
    for (uint32_t i : {0u, 1u, 2u}) indices.push_back(base + i);
}

void Mesh::append(const Mesh& other, const Mat4& m) {
    auto base = uint32_t(positions.size());
    glm::mat3 nm = glm::transpose(glm::inverse(glm::mat3(m)));
    for (size_t i = 0; i < other.positions.size(); ++i) {
        positions.push_back(Vec3(m * Vec4(other.positions[i], 1)));
        normals.push_back(glm::normalize(nm * other.normals[i]));
    }
    for (uint32_t i : other.indices) indices.push_back(base + i);
}

Mesh make_box() {
    Mesh m;
    const float h = 0.5f;
    // Each face: corners counter-clockwise seen from outside, so cross(b-a, c-a) = normal.
    m.add_quad({h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}, {1, 0, 0});
    m.add_quad({-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-h, -h, -h}, {-1, 0, 0});
    m.add_quad({-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}, {0, 1, 0});
    m.add_quad({-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {0, -1, 0});
    m.add_quad({h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, h}, {0, 0, 1});
    m.add_quad({-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}, {0, 0, -1});
    return m;
}

Mesh make_plane() {
    Mesh m;
    const float h = 0.5f;
    m.add_quad({-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}, {0, 1, 0});
    return m;
}

namespace {
Vec3 ring_point(int i, int segments, float radius, float y) {
    float a = glm::two_pi<float>() * float(i) / float(segments);
    return {std::sin(a) * radius, y, std::cos(a) * radius};
}

// A disc at height y facing up (+1) or down (-1).
void add_cap(Mesh& m, int segments, float radius, float y, float facing) {
    auto centre = uint32_t(m.positions.size());
    m.positions.push_back({0, y, 0});
    m.normals.push_back({0, facing, 0});
    for (int i = 0; i <= segments; ++i) {
        m.positions.push_back(ring_point(i, segments, radius, y));
        m.normals.push_back({0, facing, 0});
    }
    for (int i = 0; i < segments; ++i) {
        uint32_t a = centre + 1 + uint32_t(i), b = a + 1;
        // Points go from +Z towards +X as i grows, so (centre, a, b) faces up.
        if (facing > 0) m.indices.insert(m.indices.end(), {centre, a, b});
        else m.indices.insert(m.indices.end(), {centre, b, a});
    }
}

// A surface of revolution about Y from a profile of (radius, y, normal radius, normal y)
// points, from bottom to top.
struct ProfilePoint {
    float r, y, nr, ny;
};
void add_lathe(Mesh& m, const std::vector<ProfilePoint>& profile, int segments) {
    auto base = uint32_t(m.positions.size());
    for (auto& p : profile)
        for (int i = 0; i <= segments; ++i) {
            float a = glm::two_pi<float>() * float(i) / float(segments);
            Vec3 dir{std::sin(a), 0, std::cos(a)};
            m.positions.push_back(Vec3(dir.x * p.r, p.y, dir.z * p.r));
            Vec3 n = dir * p.nr + Vec3(0, p.ny, 0);
            float len = glm::length(n);
            m.normals.push_back(len > 0 ? n / len : Vec3(0, p.ny >= 0 ? 1 : -1, 0));
        }
    const auto row = uint32_t(segments + 1);
    for (uint32_t k = 0; k + 1 < profile.size(); ++k)
        for (uint32_t i = 0; i < uint32_t(segments); ++i) {
            uint32_t a = base + k * row + i, b = a + 1, c = a + row, d = c + 1;
            // b is further round the ring, c one ring up: (a, b, c) faces outwards.
            m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
        }
}
}  // namespace

Mesh make_cylinder(int segments) {
    Mesh m;
    add_lathe(m, {{0.5f, -0.5f, 1, 0}, {0.5f, 0.5f, 1, 0}}, segments);
    add_cap(m, segments, 0.5f, 0.5f, 1);
    add_cap(m, segments, 0.5f, -0.5f, -1);
    return m;
}

Mesh make_cone(int segments) {
    Mesh m;
    // Side normals lean up by the slope (radius 0.5 over height 1).
    float nr = 1, ny = 0.5f;
    add_lathe(m, {{0.5f, -0.5f, nr, ny}, {0.0f, 0.5f, nr, ny}}, segments);
    add_cap(m, segments, 0.5f, -0.5f, -1);
    return m;
}

namespace {
std::vector<ProfilePoint> sphere_profile(int rings, float radius, float y_low, float y_high, int first_half) {
    // Half spheres: the lower half (first_half = -1) from the bottom pole to the equator,
    // the upper (+1) from the equator to the top pole; 0 is a whole sphere.
    std::vector<ProfilePoint> out;
    float from = first_half > 0 ? 0 : -glm::half_pi<float>();
    float to = first_half < 0 ? 0 : glm::half_pi<float>();
    for (int k = 0; k <= rings; ++k) {
        float lat = from + (to - from) * float(k) / float(rings);
        float c = std::cos(lat), s = std::sin(lat);
        float y = (s >= 0 ? y_high : y_low) + s * radius;
        out.push_back({c * radius, y, c, s});
    }
    return out;
}
}  // namespace

Mesh make_sphere(int rings, int segments) {
    Mesh m;
    add_lathe(m, sphere_profile(rings, 0.5f, 0, 0, 0), segments);
    return m;
}

Mesh make_capsule(int rings, int segments) {
    Mesh m;
    auto low = sphere_profile(rings / 2, 0.5f, -0.5f, -0.5f, -1);
    auto high = sphere_profile(rings / 2, 0.5f, 0.5f, 0.5f, 1);
    low.insert(low.end(), high.begin(), high.end());  // the equators join through the cylinder part
    add_lathe(m, low, segments);
    return m;
}

const std::shared_ptr<const Mesh>& primitive_mesh(Primitive p) {
    static const std::array<std::shared_ptr<const Mesh>, size_t(Primitive::Count)> meshes = {
        std::make_shared<const Mesh>(make_box()),    std::make_shared<const Mesh>(make_cylinder()),
        std::make_shared<const Mesh>(make_sphere()), std::make_shared<const Mesh>(make_capsule()),
        std::make_shared<const Mesh>(make_plane()),  std::make_shared<const Mesh>(make_cone()),
    };
    return meshes[size_t(p)];
}
