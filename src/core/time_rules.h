// The global time scale: 1 is normal speed, 0 stops everything driven by frame time while
// per-frame updates keep running. Loading a scene leaves it as it is. Only the offline
// battle menu (stop and resume), the end of an online match (stop) and the online menu
// (resume, so that the next match does not start frozen) set it.
#pragma once
#include "platform/engine/engine.h"

namespace timescale {
inline constexpr float Stopped = 0.0f;
inline constexpr float Normal = 1.0f;
inline void stop() { set_time_scale(Stopped); }
inline void resume() { set_time_scale(Normal); }
inline bool stopped() { return time_scale() == Stopped; }
}  // namespace timescale
