// Small math vocabulary shared by every layer: vectors, rotations and colours.
// The world is left-handed: +X right, +Y up, +Z forward. An identity rotation faces +Z.
#pragma once
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Color&) const = default;
};

inline constexpr Vec3 kWorldUp{0, 1, 0};
inline constexpr Vec3 kWorldForward{0, 0, 1};
inline constexpr Vec3 kWorldRight{1, 0, 0};

inline Quat identity_rotation() { return Quat(1, 0, 0, 0); }

// The rotation that turns +Z onto `forward` and keeps +Y as close to `up` as it can.
// Returns identity for a zero forward.
Quat look_rotation(Vec3 forward, Vec3 up = kWorldUp);

// Euler angles in degrees, applied as yaw (Y), then pitch (X), then roll (Z).
Quat euler_degrees(Vec3 degrees);
Vec3 to_euler_degrees(Quat q);

inline Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
inline float distance(Vec3 a, Vec3 b) { return glm::length(b - a); }
