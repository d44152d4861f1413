// A small networked world for the layer's tests: an engine with a network manager, a probe
// component with one command, one client call and two synchronized variables, and the
// templates built from it.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "support/fixed_step.h"
#include "platform/net/net_component.h"
#include "platform/net/replication.h"

struct ProbeWire {
    static constexpr const char* name = "Probe";
    using CmdPoke = net::Command<"CmdPoke", 0x50524F01u, net::Arg<int32_t, "n">>;
    using RpcEcho = net::ClientCall<"RpcEcho", 0x50524F02u, net::Arg<int32_t, "n">, net::Arg<std::string, "text">>;
    using Messages = net::MessageList<CmdPoke, RpcEcho>;
};

class Probe : public NetComponent {
public:
    using Wire = ProbeWire;
    static constexpr int32_t kCmdCmdPoke = Wire::CmdPoke::hash;
    static constexpr int32_t kRpcRpcEcho = Wire::RpcEcho::hash;
    static constexpr uint32_t kBitScore = 1, kBitLabel = 2;

    int score = 0;
    std::string label = "crate";
    void set_score(int v) { set_sync_var(score, v, kBitScore); }
    void set_label(const std::string& v) { set_sync_var(label, v, kBitLabel); }

    void CmdPoke(int n) { send<Wire::CmdPoke>(*this, n); }
    void RpcEcho(int n, const std::string& text) { send<Wire::RpcEcho>(*this, n, text); }

    bool write_state(NetWriter& w, bool full) override;
    void read_state(NetReader& r, bool full) override;
    void on_create() override;
    void on_start() override;
    void on_client_start() override;

    // What happened, in order, on this process ("poke 3 on 2", "echo 7 hi on 1", ...).
    static inline std::vector<std::string> events;
    // Runs with each CmdPoke on the server, after it is recorded.
    static inline std::function<void(Probe&, int n)> on_poke;
    bool local_at_create = false;
    uint32_t id_at_create = 0;
    bool client_started = false;
    bool client_start_before_start = false;

    void run_CmdPoke(int n);
    void run_RpcEcho(int n, const std::string& text);
};

// A frame loop with a fixed step, an empty scene and a network manager.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine_ = fixed_step_engine();
        net = &engine_->add_system<Replication>();
        engine_->clear_scene();
        Probe::events.clear();
        Probe::on_poke = nullptr;
    }
    void TearDown() override { engine_.reset(); }

    Engine& engine() { return *engine_; }
    void frames(int n) { run_frames(*engine_, n); }
    // Templates: "Crate" (identity and probe), "ProbeTank" (the same plus a transform sync).
    static void make_templates();
    // Every message the manager sent or received, as hex, with the connection.
    void record_messages() {
        net->capture = [this](const CaptureRecord& r) {
            (r.sent ? sent : received).push_back({r.connection, net::to_hex(r.bytes)});
        };
    }
    int error_lines() const {
        int n = 0;
        for (auto& l : logsink::lines()) n += l.level == LogLevel::Error;
        return n;
    }

    struct Seen {
        uint32_t connection;
        std::string hex;
    };
    std::vector<Seen> sent, received;
    Replication* net = nullptr;

private:
    std::unique_ptr<Engine> engine_;
};
