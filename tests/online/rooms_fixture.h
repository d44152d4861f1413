// The online menu (scene 1) of the real assets on a real engine, with the replication layer,
// the network manager and a real matchmaking service on a free loopback port; saved progress
// in a temporary folder.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "matchmaker_service.h"
#include "online/rooms/HostGame.h"
#include "online/rooms/JoinGame.h"
#include "online/rooms/QuickMatch.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/matchmaking/online_play.h"
#include "platform/net/replication.h"
#include "platform/prefs/preference_store.h"

class RoomsTest : public ::testing::Test {
protected:
    static constexpr float kDt = 1.0f / 60.0f;

    std::filesystem::path dir;
    std::unique_ptr<MatchmakerService> service;
    std::unique_ptr<Engine> eng;
    Replication* net = nullptr;
    OnlinePlay* manager = nullptr;

    void SetUp() override {
        logsink::set_echo(false);
        dir =
            std::filesystem::temp_directory_path() / ("tb_rooms_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        set_prefs(std::make_unique<PreferenceStore>((dir / "prefs.sqlite3").string()));
        MatchmakerOptions mo;
        mo.port = 0;
        mo.requests_per_second = 0;
        // Every room and join of these tests comes from 127.0.0.1.
        mo.rooms_per_address = 1000;
        mo.holds_per_address = 64;
        mo.creates_per_minute = mo.joins_per_minute = 0;
        mo.log = [](MatchmakerLogLevel, const std::string&) {};
        service = std::make_unique<MatchmakerService>(mo);
        std::string error;
        ASSERT_TRUE(service->start(error)) << error;
    }
    void TearDown() override {
        eng.reset();
        service.reset();
        set_prefs(nullptr);
        std::filesystem::remove_all(dir);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(service->port()); }

    // The engine on the game's own assets, at the online menu; `options` may point elsewhere.
    void start(OnlinePlayOptions options = {}) {
        EngineOptions o;
        o.fixed_dt = kDt;
        eng = std::make_unique<Engine>(o);
        net = &eng->add_system<Replication>();
        if (options.matchmaker_url == OnlinePlayOptions{}.matchmaker_url) options.matchmaker_url = url();
        manager = &eng->add_system<OnlinePlay>(options);
        eng->load_scene_now(1);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng->step_frame();
    }
    // Steps frames until `done` holds, at most `seconds` of wall-clock time (results come back
    // from the matchmaking client's thread). Returns whether it held.
    bool frames_until(const std::function<bool()>& done, double seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            eng->step_frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Every request sent has had its result delivered.
    bool answered(double seconds = 10) {
        return frames_until([&] { return manager->matchmaker() && manager->matchmaker()->pending() == 0; }, seconds);
    }

    // A part of the scene on screen. One that is not there fails the test with its name: the
    // scene files are read as they are at run time, and a menu of another version (a checkout
    // under way beside the run) must not become a crash through a null pointer.
    template <class T>
    T* part(const char* name, bool include_inactive = false) {
        T* p = eng ? eng->find_component<T>(include_inactive) : nullptr;
        if (!p) throw std::runtime_error(std::string("the scene on screen has no ") + name);
        return p;
    }
    HostGame* host() { return part<HostGame>("HostGame"); }
    JoinGame* join() { return part<JoinGame>("JoinGame"); }
    QuickMatch* quick() { return part<QuickMatch>("QuickMatch"); }
    std::string status() { return join()->status ? join()->status->text : "(no label)"; }
};
