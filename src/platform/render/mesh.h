// Triangle meshes: the primitives and meshes built in code. Winding: for every triangle
// (a, b, c), cross(b - a, c - a) points out of the surface.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/math.h"

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;      // one per position
    std::vector<uint32_t> indices;  // three per triangle

    // Appends a flat quad a-b-c-d (counter-clockwise seen from outside) facing `normal`.
    void add_quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal);
    void add_triangle(Vec3 a, Vec3 b, Vec3 c);  // flat, normal from the winding
    // Appends another mesh moved by `m` (normals turned with it).
    void append(const Mesh& other, const Mat4& m);
};

// The built-in shapes, all centred on the origin and one unit across:
//   Box        1 x 1 x 1
//   Cylinder   diameter 1, height 1 along Y
//   Sphere     diameter 1
//   Capsule    diameter 1, height 2 along Y (two half spheres on a cylinder)
//   Plane      1 x 1 in XZ, facing +Y (scale it to make a floor)
//   Cone       base diameter 1 at y = -0.5, tip at y = +0.5
enum class Primitive { Box = 0, Cylinder, Sphere, Capsule, Plane, Cone, Count };

Mesh make_box();
// Tessellation is kept low on purpose: a battle draws thousands of these, and phones (and
// llvmpipe) pay for every vertex.
Mesh make_cylinder(int segments = 16);
Mesh make_sphere(int rings = 10, int segments = 16);
Mesh make_capsule(int rings = 8, int segments = 12);
Mesh make_plane();
Mesh make_cone(int segments = 16);

// One shared copy of each primitive.
const std::shared_ptr<const Mesh>& primitive_mesh(Primitive p);
