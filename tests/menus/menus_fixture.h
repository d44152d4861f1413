// A fresh engine and a real preference store in a temporary folder, for menu tests.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/ads/ad_service.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/prefs/preference_store.h"
#include "support/temp_prefs.h"

// Gives menu tests a quiet log, a temporary preference store and, once start() has run, an engine
// that steps a fixed 1/60 s a frame. Files that a scene needs are put down with write() first,
// then their folder is passed to start(); frames() needs the engine made there.
inline constexpr float kDt = 1.0f / 60.0f;

class MenusTest : public TempPrefsTest {
protected:
    std::unique_ptr<Engine> eng;

    MenusTest() : TempPrefsTest("menus") {}
    void SetUp() override {
        logsink::set_echo(false);
        TempPrefsTest::SetUp();
    }
    void TearDown() override {
        set_ads(nullptr);
        eng.reset();
        TempPrefsTest::TearDown();
    }
    void start(const std::string& assets) {
        EngineOptions o;
        o.fixed_dt = kDt;
        o.assets_dir = assets;
        eng = std::make_unique<Engine>(o);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng->step_frame();
    }
    void write(const std::string& rel, const std::string& text) {
        // An ofstream makes no folders, so those in rel, such as "scenes", are made first.
        std::filesystem::create_directories((dir / "assets" / rel).parent_path());
        std::ofstream(dir / "assets" / rel) << text;
    }
};
