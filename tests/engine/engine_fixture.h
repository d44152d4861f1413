// A fresh engine over a temporary assets folder that each test fills with its own files.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "support/temp_folder.h"

class EngineTest : public TempFolderTest {
protected:
    std::unique_ptr<Engine> eng;

    EngineTest() : TempFolderTest("engine") {}
    void SetUp() override {
        TempFolderTest::SetUp();
        std::filesystem::create_directories(dir / "scenes");
        std::filesystem::create_directories(dir / "templates");
        logsink::set_echo(false);
    }
    void TearDown() override {
        eng.reset();
        TempFolderTest::TearDown();
    }
    void write(const std::string& rel, const std::string& text) { std::ofstream(dir / rel) << text; }
    // Writes the scene table, then starts the engine at a fixed step of 1/60 s.
    void start(std::vector<std::string> scenes = {}, float dt = 1.0f / 60.0f) {
        std::string table = "{\"scenes\": [";
        for (size_t i = 0; i < scenes.size(); ++i) table += (i ? ", \"" : "\"") + scenes[i] + "\"";
        write("scenes/scenes.json", table + "]}");
        EngineOptions o;
        o.fixed_dt = dt;
        o.assets_dir = dir.string();
        eng = std::make_unique<Engine>(o);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng->step_frame();
    }
};
