// The engine most tests run on: no assets folder, a fixed step of 1/60 s, log echo off.
// Fixtures add their systems to it, then clear the scene.
#pragma once
#include <memory>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"

inline constexpr float kFixedStep = 1.0f / 60.0f;  // seconds a test frame lasts

inline std::unique_ptr<Engine> fixed_step_engine(float dt = kFixedStep) {
    logsink::set_echo(false);
    EngineOptions o;
    o.fixed_dt = dt;
    return std::make_unique<Engine>(o);
}

inline void run_frames(Engine& engine, int n) {
    for (int i = 0; i < n; ++i) engine.step_frame();
}
