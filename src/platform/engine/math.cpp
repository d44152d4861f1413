#include "platform/engine/math.h"

#include <cmath>

Quat look_rotation(Vec3 forward, Vec3 up) {
    float len = glm::length(forward);
    if (len < 1e-12f) return identity_rotation();
    Vec3 f = forward / len;
    Vec3 r = glm::cross(up, f);
    if (glm::length(r) < 1e-6f) {
        // Looking straight along `up`: pick any right axis perpendicular to forward.
        r = glm::cross(std::abs(f.x) < 0.9f ? kWorldRight : kWorldForward, f);
        r = glm::cross(f, r);
    }
    r = glm::normalize(r);
    Vec3 u = glm::cross(f, r);
    glm::mat3 m(r, u, f);  // columns: where +X, +Y, +Z go
    return glm::normalize(glm::quat_cast(m));
}

Quat euler_degrees(Vec3 d) {
    Vec3 r = glm::radians(d);
    return glm::angleAxis(r.y, kWorldUp) * glm::angleAxis(r.x, kWorldRight) * glm::angleAxis(r.z, kWorldForward);
}

Vec3 to_euler_degrees(Quat q) {
    // Inverse of euler_degrees: R = Ry * Rx * Rz.
    glm::mat3 m = glm::mat3_cast(q);
    // m[col][row]
    float sx = -m[2][1];
    sx = sx > 1 ? 1 : (sx < -1 ? -1 : sx);
    float x = std::asin(sx);
    float y, z;
    if (std::abs(sx) < 0.9999f) {
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    } else {
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0;
    }
    return glm::degrees(Vec3(x, y, z));
}
