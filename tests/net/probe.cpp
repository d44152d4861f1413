#include "platform/engine/registry.h"
#include "platform/engine/template.h"
#include "net/net_fixture.h"

REGISTER_COMPONENT(Probe, type) { type.setting("label", &Probe::label); }

static const bool probe_set_up = [] {
    net::register_command<Probe>(Probe::kCmdCmdPoke, "CmdPoke", &Probe::receive_CmdPoke);
    net::register_client_call<Probe>(Probe::kRpcRpcEcho, "RpcEcho", &Probe::receive_RpcEcho);
    net::register_class<Probe>("Probe", 0);
    return true;
}();

void Probe::CmdPoke(int n) {
    if (!net::client_active()) {
        log_error("Command function CmdPoke called on server.");
        return;
    }
    if (is_server()) {
        events.push_back("poke " + std::to_string(n) + " on " + std::to_string(net_id()) + " at once");
        return;
    }
    NetWriter w = begin_command(kCmdCmdPoke);
    w.write_int32(n);
    send_command(w, "CmdPoke");
}

void Probe::RpcEcho(int n, const std::string& text) {
    if (!net::server_active()) {
        log_error("RPC Function RpcEcho called on client.");
        return;
    }
    NetWriter w = begin_client_call(kRpcRpcEcho);
    w.write_int32(n);
    w.write_text(text);
    send_client_call(w, "RpcEcho");
}

void Probe::receive_CmdPoke(NetComponent* target, NetReader& args) {
    if (!net::server_active()) {
        log_error("Command CmdPoke called on client.");
        return;
    }
    int n = args.read_int32();
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<Probe*>(target))
        events.push_back("poke " + std::to_string(n) + " on " + std::to_string(self->net_id()));
}

void Probe::receive_RpcEcho(NetComponent* target, NetReader& args) {
    if (!net::client_active()) {
        log_error("RPC RpcEcho called on server.");
        return;
    }
    int n = args.read_int32();
    std::string text = args.read_text();
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<Probe*>(target))
        events.push_back("echo " + std::to_string(n) + " " + text + " on " + std::to_string(self->net_id()));
}

bool Probe::write_state(NetWriter& w, bool full) {
    if (full) {
        w.write_int32(score);
        w.write_text(label);
        return true;
    }
    w.write_packed(dirty_bits());
    if (dirty_bits() & kBitScore) w.write_int32(score);
    if (dirty_bits() & kBitLabel) w.write_text(label);
    return (dirty_bits() & (kBitScore | kBitLabel)) != 0;
}

void Probe::read_state(NetReader& r, bool full) {
    uint32_t bits = full ? (kBitScore | kBitLabel) : r.read_packed();
    int s = score;
    std::string l = label;
    if (bits & kBitScore) s = r.read_int32();
    if (bits & kBitLabel) l = r.read_text();
    if (!r.finish()) return;
    score = s;
    label = l;
}

void Probe::on_create() {
    local_at_create = is_local_player();
    id_at_create = net_id();
}
void Probe::on_start() { events.push_back("start " + std::to_string(net_id())); }
void Probe::on_client_start() {
    client_started = true;
    client_start_before_start = !started();
    events.push_back("client start " + std::to_string(net_id()));
}

void NetTest::make_templates() {
    Template::from_json("Crate", Json::parse(R"({"name": "Crate", "components": [{"type": "NetIdentity"}, {"type": "Probe"}]})"));
    Template::from_json("ProbeTank", Json::parse(R"({"name": "ProbeTank", "tag": "Player",
        "components": [{"type": "NetIdentity"}, {"type": "NetTransform"}, {"type": "Probe", "label": "tank"}]})"));
}
