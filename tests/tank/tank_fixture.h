// A fresh engine over the game's own assets with real physics and navigation, a real
// preference store in a temporary folder, and helpers that build battle pieces in code.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/prefs/preference_store.h"
#include "support/temp_prefs.h"

inline constexpr float kDt = 1.0f / 60.0f;

class GameTest : public TempPrefsTest {
public:
    std::unique_ptr<Engine> eng;
    PhysicsWorld* physics_world = nullptr;

    GameTest() : TempPrefsTest("game") {}
    void SetUp() override {
        logsink::set_echo(false);
        TempPrefsTest::SetUp();
        input::reset();
        EngineOptions o;
        o.fixed_dt = kDt;
        o.assets_dir = TB_SOURCE_DIR "/assets";
        eng = std::make_unique<Engine>(o);
        eng->seed(7);
        add_systems();
    }
    void TearDown() override {
        eng.reset();
        input::reset();
        TempPrefsTest::TearDown();
    }
    virtual void add_systems() { physics_world = &eng->add_system<PhysicsWorld>(); }

    void frames(int n) {
        for (int i = 0; i < n; ++i) eng->step_frame();
    }
    // Frames until `done` holds (at most `limit`); returns how many ran.
    template <class F>
    int frames_until(F done, int limit) {
        int n = 0;
        while (n < limit && !done()) {
            eng->step_frame();
            ++n;
        }
        return n;
    }
    void sticks(float driveX, float driveZ, float fireX = 0, float fireZ = 0) {
        input::set_override(kAxisDriveX, driveX);
        input::set_override(kAxisDriveZ, driveZ);
        input::set_override(kAxisFireX, fireX);
        input::set_override(kAxisFireZ, fireZ);
    }

    SceneObject& object(const std::string& name, Vec3 pos, SceneObject* parent = nullptr) {
        SceneObject& o = eng->create_object(name, parent);
        o.local_position = pos;
        return o;
    }
    SceneObject& box(const std::string& name, Vec3 centre, Vec3 size) {
        SceneObject& o = object(name, centre);
        o.add_component<BoxCollider>().size = size;
        return o;
    }
    // Flat ground whose top is at y = top.
    SceneObject& ground(float top = 0, float half = 60) {
        return box("Ground", {0, top - 0.5f, 0}, {2 * half, 1, 2 * half});
    }
};
