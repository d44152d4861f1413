// Conversions between the engine's vectors and the wire's, shared by the two sessions.
#pragma once
#include <cmath>

#include "platform/engine/math.h"
#include "platform/net/protocol.h"

namespace net {

inline NetVec3 to_net(Vec3 v) { return {v.x, v.y, v.z}; }
inline NetQuat to_net(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Vec3 from_net(NetVec3 v) { return {v.x, v.y, v.z}; }
// A rotation from a peer, normalised; one that is not a rotation at all becomes none.
inline Quat from_net(NetQuat q) {
    Quat r(q.w, q.x, q.y, q.z);
    float len = glm::length(r);
    return len > 1e-6f && std::isfinite(len) ? r / len : identity_rotation();
}
inline bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace net
