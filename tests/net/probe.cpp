/*
 * Gives the test component its behaviour. Commands and echoes that run, and the start callbacks,
 * append lines to one static list, so the list keeps their order across the probes of a process
 * until NetTest::SetUp empties it. State travels apart from that: write_state and read_state must
 * agree on the order, score before label, and a partial update begins with the bits that say which
 * of them follow.
 */
#include "net/net_fixture.h"
#include "platform/engine/registry.h"
#include "platform/engine/template.h"

REGISTER_COMPONENT(Probe, type) { type.setting("label", &Probe::label); }

static const bool probe_set_up = net::set_up_class<Probe, ProbeWire>(
    net::bind<ProbeWire::CmdPoke, &Probe::run_CmdPoke>, net::bind<ProbeWire::RpcEcho, &Probe::run_RpcEcho>);

// A command run through the host shortcut says so: "at once".
void Probe::run_CmdPoke(int n) {
    events.push_back("poke " + std::to_string(n) + " on " + std::to_string(net_id()) +
                     (net::from_peer() ? "" : " at once"));
    if (on_poke) on_poke(*this, n);
}

void Probe::run_RpcEcho(int n, const std::string& text) {
    events.push_back("echo " + std::to_string(n) + " " + text + " on " + std::to_string(net_id()));
}

bool Probe::write_state(NetWriter& w, bool full) {
    if (full) {
        w.write_int32(score);
        w.write_text(label);
        return true;
    }
    // With only the label dirty this writes 2 and then the text; a probe with nothing dirty still
    // writes a 0 and returns false.
    w.write_packed(dirty_bits());
    if (dirty_bits() & kBitScore) w.write_int32(score);
    if (dirty_bits() & kBitLabel) w.write_text(label);
    return (dirty_bits() & (kBitScore | kBitLabel)) != 0;
}

void Probe::read_state(NetReader& r, bool full) {
    uint32_t bits = full ? (kBitScore | kBitLabel) : r.read_packed();
    // Values go into locals first, so a message that fails finish() changes neither field.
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
    Template::from_json(
        "Crate", Json::parse(R"({"name": "Crate", "components": [{"type": "NetIdentity"}, {"type": "Probe"}]})"));
    Template::from_json("ProbeTank", Json::parse(R"({"name": "ProbeTank", "tag": "Player",
        "components": [{"type": "NetIdentity"}, {"type": "NetTransform"}, {"type": "Probe", "label": "tank"}]})"));
}
