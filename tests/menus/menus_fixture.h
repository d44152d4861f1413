// A fresh engine and a real preference store in a temporary folder, for menu tests.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/ads/ad_service.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/prefs/preference_store.h"

inline constexpr float kDt = 1.0f / 60.0f;

class MenusTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::unique_ptr<Engine> eng;

    void SetUp() override {
        logsink::set_echo(false);
        dir = std::filesystem::temp_directory_path() /
              ("tb_menus_" + std::to_string(::getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        set_prefs(std::make_unique<PreferenceStore>((dir / "prefs.sqlite3").string()));
    }
    void TearDown() override {
        set_ads(nullptr);
        eng.reset();
        set_prefs(nullptr);
        std::filesystem::remove_all(dir);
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
        std::filesystem::create_directories((dir / "assets" / rel).parent_path());
        std::ofstream(dir / "assets" / rel) << text;
    }
};
