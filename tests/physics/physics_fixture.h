// A fresh engine with a physics world, and helpers that build scenes in code.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/physics/physics.h"

// Records every contact its object is told about, by the other object's name.
class ContactLog : public Component {
public:
    std::vector<std::string> hits;
    void on_collision(SceneObject& other) override { hits.push_back(other.name); }
};

class PhysicsTest : public ::testing::Test {
public:
    std::unique_ptr<Engine> eng;
    PhysicsWorld* world = nullptr;

    void SetUp() override {
        logsink::set_echo(false);
        start(1.0f / 60.0f);
    }
    void TearDown() override { eng.reset(); }

    // A new engine whose frames last `dt` seconds.
    void start(float dt) {
        eng.reset();
        EngineOptions o;
        o.fixed_dt = dt;
        o.assets_dir = "/nonexistent";
        eng = std::make_unique<Engine>(o);
        world = &eng->add_system<PhysicsWorld>();
        add_systems();
    }
    // Fixtures that need more of the platform add it here.
    virtual void add_systems() {}
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng->step_frame();
    }

    SceneObject& object(const std::string& name, Vec3 pos, Quat rot = identity_rotation()) {
        SceneObject& o = eng->create_object(name);
        o.local_position = pos;
        o.local_rotation = rot;
        return o;
    }
    SceneObject& box(const std::string& name, Vec3 pos, Vec3 size, Quat rot = identity_rotation()) {
        SceneObject& o = object(name, pos, rot);
        o.add_component<BoxCollider>().size = size;
        return o;
    }
    SceneObject& ground(float half = 50) { return box("Ground", {0, -0.5f, 0}, {2 * half, 1, 2 * half}); }

    // A tank-like character: capsule of radius 0.5 and height 2, its origin at its feet.
    CharacterController& tank(const std::string& name, Vec3 feet) {
        SceneObject& o = object(name, feet);
        auto& cc = o.add_component<CharacterController>();
        cc.radius = 0.5f;
        cc.height = 2.0f;
        cc.center = {0, 1, 0};
        cc.step_offset = 0.3f;
        cc.slope_limit = 45;
        return cc;
    }

    PhysicsBody& shell(const std::string& name, Vec3 pos, Vec3 velocity, float radius = 0.1f) {
        SceneObject& o = object(name, pos);
        auto& rb = o.add_component<PhysicsBody>();
        rb.use_gravity = false;
        rb.continuous = true;
        o.add_component<SphereCollider>().radius = radius;
        rb.set_velocity(velocity);
        return rb;
    }
};
