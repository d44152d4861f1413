// A fresh engine with an empty scene at a fixed step of 1/60 s, for the interface's tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"

class UiTest : public ::testing::Test {
protected:
    std::unique_ptr<Engine> eng;

    void SetUp() override {
        logsink::set_echo(false);
        EngineOptions o;
        o.fixed_dt = 1.0f / 60;
        eng = std::make_unique<Engine>(o);
        eng->clear_scene();
    }
};
