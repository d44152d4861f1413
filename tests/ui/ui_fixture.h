// A fresh engine with an empty scene at a fixed step of 1/60 s, for the interface's tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "support/fixed_step.h"

class UiTest : public ::testing::Test {
protected:
    std::unique_ptr<Engine> eng;

    void SetUp() override {
        eng = fixed_step_engine();
        eng->clear_scene();
    }
};
