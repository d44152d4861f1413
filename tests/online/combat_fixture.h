// The networked game classes on a real network manager: "TestPlayer" carries every class
// with messages that sits on a player object; "GameManager" is the match manager.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "online/combat/PlayerSetup.h"
#include "online/combat/PlayerSpawner_Net.h"
#include "online/combat/message_catalogue.h"
#include "online/combat/playershootNet.h"
#include "online/combat/playershoot_Net.h"
#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "support/fixed_step.h"
#include "platform/engine/template.h"
#include "platform/net/replication.h"

// Gives each test a fresh fixed-step engine with a Replication system on it, records the messages
// that leave, and encodes expected frames from the message table to compare with them. Derived
// fixtures run this SetUp first, then start a client or a host through net. What the manager sends
// lands in sent as hex, the same form frame() returns, so a test can compare the two as strings.
class CombatTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = fixed_step_engine();
        net = &engine_->add_system<Replication>();
        engine_->clear_scene();
        // The player map is static and outlives the engine, so entries from an earlier test would
        // still be here.
        GameManagerNet::players.clear();
        Template::from_json("TestPlayer", Json::parse(R"({"name": "TestPlayer", "tag": "Player", "components": [
            {"type": "NetIdentity"}, {"type": "Player"}, {"type": "PlayerSetup"}, {"type": "PlayerSpawner_Net"},
            {"type": "playershootNet"}, {"type": "playershoot_Net"}]})"));
        Template::from_json("GameManager", Json::parse(R"({"name": "GameManager", "components": [
            {"type": "NetIdentity"}, {"type": "GameManagerNet"}]})"));
        net->player_template = "TestPlayer";
        ASSERT_TRUE(net->register_spawnable("GameManager"));
        // The hook sees other records too; only sent ones are kept. It holds this, so the engine
        // must not outlive the fixture.
        net->capture = [this](const CaptureRecord& r) {
            if (r.sent) sent.push_back({r.connection, net::to_hex(r.bytes)});
        };
    }
    // The engine owns the system net points to, so net dangles from here on.
    void TearDown() override { engine_.reset(); }

    Engine& engine() { return *engine_; }
    void frames(int n) { run_frames(*engine_, n); }
    int error_lines() const {
        int n = 0;
        for (auto& l : logsink::lines()) n += l.level == LogLevel::Error;
        return n;
    }
    // The frame the message table gives for these arguments.
    static std::string frame(const char* message, uint32_t id, std::vector<combat::ArgValue> args = {}) {
        const combat::MessageInfo* m = combat::find_message(message);
        // ASSERT_NE returns void and can't be used in a function returning a string, hence the
        // separate null check.
        EXPECT_NE(m, nullptr) << message;
        if (!m) return {};
        NetWriter w;
        EXPECT_TRUE(combat::encode(*m, id, args, w)) << w.error();
        return net::to_hex(w.bytes());
    }
    // The fields are type, integer, float, text: i(10) gives {Int32, 10, 0, {}}.
    static combat::ArgValue i(int v) { return {combat::ArgType::Int32, v, 0, {}}; }
    static combat::ArgValue f(float v) { return {combat::ArgType::Float, 0, v, {}}; }
    static combat::ArgValue t(std::string v) { return {combat::ArgType::Text, 0, 0, std::move(v)}; }

    struct Seen {
        uint32_t connection;
        std::string hex;
    };
    std::vector<Seen> sent;
    Replication* net = nullptr;

private:
    std::unique_ptr<Engine> engine_;
};
