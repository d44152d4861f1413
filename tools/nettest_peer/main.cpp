// One side of the two-process network test. The host waits for one client, spawns a crate,
// answers the client's ping with a client call to every client, changes the crate's score
// and destroys it when asked; the client checks each step on its side. Both write what they
// see as "host: ..." / "client: ..." lines for the test script, and stop on their own.
//
//   nettest_peer host --port-file FILE [--expect-refusal]
//   nettest_peer client --port PORT [--extra-class]
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"
#include "platform/net/net_component.h"
#include "platform/net/replication.h"

namespace {

// The one networked component of the test, carried by the player tanks and the crate alike. It
// holds no script itself: calls, state and lifetime events end in static callbacks, which host()
// or client() replaces with its own steps. Because the callbacks are shared by all instances, each
// is handed the component it happened on.
class PeerProbe : public NetComponent {
public:
    // The id ties the sender to the receiver registered under it near the end of the file, so both
    // processes must be built with the same values.
    static constexpr int32_t kCmdCmdPing = int32_t(0x7E570001u);
    static constexpr int32_t kRpcRpcPong = int32_t(0x7E570002u);

    int score = 0;
    std::string label;
    // The mask 1u is the same bit that write_state() and read_state() test; change it in all three
    // places or a new score no longer travels.
    void set_score(int v) { set_sync_var(score, v, 1u); }

    // Sends a ping from a client to the server. A process that is both runs the handler directly
    // and writes no message; a pure client sends one int32, which receive_CmdPing() reads back.
    void CmdPing(int n) {
        if (!net::client_active()) {
            log_error("Command function CmdPing called on server.");
            return;
        }
        if (net::server_active()) {
            on_ping(*this, n);
            return;
        }
        NetWriter w = begin_command(kCmdCmdPing);
        w.write_int32(n);
        send_command(w, "CmdPing");
    }
    // Unlike CmdPing() this has no local shortcut: on_pong is called only from receive_RpcPong(),
    // on a host too.
    void RpcPong(int n, const std::string& text) {
        if (!net::server_active()) {
            log_error("RPC Function RpcPong called on client.");
            return;
        }
        // The order, number then text, must match the reads in receive_RpcPong().
        NetWriter w = begin_client_call(kRpcRpcPong);
        w.write_int32(n);
        w.write_text(text);
        send_client_call(w, "RpcPong");
    }
    static void receive_CmdPing(NetComponent* target, NetReader& args) {
        if (!net::server_active()) {
            log_error("Command CmdPing called on client.");
            return;
        }
        int n = args.read_int32();
        // The handler runs only after finish() has accepted the arguments, so a message that fails
        // it has no effect.
        if (!args.finish()) return;
        // A target of another class makes the cast null, and the call is dropped silently.
        if (auto* self = dynamic_cast<PeerProbe*>(target)) on_ping(*self, n);
    }
    static void receive_RpcPong(NetComponent* target, NetReader& args) {
        if (!net::client_active()) {
            log_error("RPC RpcPong called on server.");
            return;
        }
        int n = args.read_int32();
        std::string text = args.read_text();
        if (!args.finish()) return;
        if (auto* self = dynamic_cast<PeerProbe*>(target)) on_pong(*self, n, text);
    }

    // The full form is score then label, without a mask. The update form is the dirty mask, then
    // the score if bit 1 is set; the mask is written even when the result is false. The label is
    // in the full form only, so changing it later sends nothing.
    bool write_state(NetWriter& w, bool full) override {
        if (full) {
            w.write_int32(score);
            w.write_text(label);
            return true;
        }
        w.write_packed(dirty_bits());
        if (dirty_bits() & 1u) w.write_int32(score);
        return (dirty_bits() & 1u) != 0;
    }
    // Reads into copies and stores them only once finish() agrees, so a bad message leaves the old
    // values whole. An update with mask 1 and score 8 sets the score to 8 and keeps the label.
    void read_state(NetReader& r, bool full) override {
        int s = score;
        std::string l = label;
        // The full form carries no mask, so bit 1 is assumed in order to read its score by the
        // same line.
        uint32_t bits = full ? 1u : r.read_packed();
        if (bits & 1u) s = r.read_int32();
        if (full) l = r.read_text();
        if (!r.finish()) return;
        score = s;
        label = l;
        // Only updates are announced here; the first state is reported through on_appear instead.
        if (!full) on_state(*this);
    }
    void on_client_start() override { on_appear(*this); }
    void on_destroy() override { on_gone(*this); }

    // The defaults do nothing, so a side may leave out callbacks it has no use for; calling an
    // empty std::function would throw.
    static inline std::function<void(PeerProbe&, int)> on_ping = [](PeerProbe&, int) {};
    static inline std::function<void(PeerProbe&, int, const std::string&)> on_pong = [](PeerProbe&, int,
                                                                                        const std::string&) {};
    static inline std::function<void(PeerProbe&)> on_state = [](PeerProbe&) {};
    static inline std::function<void(PeerProbe&)> on_appear = [](PeerProbe&) {};
    static inline std::function<void(PeerProbe&)> on_gone = [](PeerProbe&) {};
};

// Has no members because only its type identity is needed, as the key of one extra registered
// class.
struct Intruder {};

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Output to a pipe or file is normally buffered in blocks; flushing each line lets the script
    // follow along while the process still runs.
    std::fflush(stdout);
}

// Runs frames at about 60 a second until `step` says stop or the time runs out.
int run(Engine& engine, double seconds, const std::function<int()>& step) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        engine.step_frame();
        // A negative result means carry on; zero or more ends the loop and becomes the exit code.
        // The step runs after the frame, so it sees what that frame brought in.
        if (int rc = step(); rc >= 0) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    say("timed out");
    return 1;
}

// Runs the serving side. Callbacks mostly note what happened in local flags, and the step function
// acts on them once a frame: client's tank found, crate spawned with score 7, pong seen, score set
// to 8. Pings 100 and 200 then destroy the crate and end the exchange.
int host(const std::string& port_file, bool expect_refusal) {
    EngineOptions o;
    o.assets_dir = NETTEST_ASSETS_DIR;
    Engine engine(o);
    Replication& net = engine.add_system<Replication>();
    net.player_template = "PeerTank";
    if (!net.register_spawnable("Crate")) return 1;
    if (!net.start_host(0, "127.0.0.1", 0)) return 1;

    Ref<SceneObject> crate;
    uint32_t crate_id = 0;
    bool crate_gone = false, ponged_here = false, score_changed = false, moved = false, done = false;
    int linger = 0;
    // The number selects the step: 21 is answered with 42, which shows that the argument made the
    // trip, 100 destroys the crate, and 200 marks the exchange as done.
    PeerProbe::on_ping = [&](PeerProbe& p, int n) {
        say("host: ping " + std::to_string(n) + " from object " + std::to_string(p.net_id()));
        if (n == 21) p.RpcPong(n * 2, "pong");
        if (n == 100 && crate) {
            net.destroy(crate.get());
            say("host: destroyed crate id=" + std::to_string(crate_id));
        }
        if (n == 200) done = true;
    };
    PeerProbe::on_pong = [&](PeerProbe& p, int n, const std::string& s) {
        say("host client: pong " + std::to_string(n) + " " + s + " on object " + std::to_string(p.net_id()));
        ponged_here = true;
    };
    // Tanks carry this component too, so the label picks out the crate.
    PeerProbe::on_gone = [&](PeerProbe& p) {
        if (p.label == "crate" && net::server_active()) crate_gone = true;
    };

    bool port_written = false;
    return run(engine, 30, [&]() -> int {
        // Written once, when scene 0 is active. main() has already created the file while testing
        // it, so a reader must wait for a number in it, not for the file to exist.
        if (!port_written && engine.active_scene_index() == 0) {
            std::ofstream(port_file) << net.port() << "\n";
            port_written = true;
        }
        if (expect_refusal) {
            if (logsink::contains("Refused client")) done = true;
        } else {
            NetIdentity* theirs = nullptr;
            // Looks for an object owned by a remote connection among net ids 1 to 19 only; a scene
            // with more networked objects needs a higher bound.
            for (uint32_t c : net.connections())
                for (uint32_t id = 1; id < 20; ++id)
                    if (auto* n = net.find(id); n && n->owner() == int(c)) theirs = n;
            // A crate_id of zero doubles as "not spawned yet", which keeps this to a single crate.
            if (theirs && !crate_id) {
                Template t = Template::find("Crate");
                SceneObject* obj = instantiate(t, {0, 0, 2}, identity_rotation());
                // Assigned directly and before spawn(), so that 7 belongs to the object's initial
                // state and is not a later change.
                obj->get_component<PeerProbe>()->score = 7;
                net.spawn(obj, t);
                crate = obj->ref();
                crate_id = obj->get_component<NetIdentity>()->net_id();
                say("host: spawned crate id=" + std::to_string(crate_id) + " score=7 label=crate");
            }
            // The client waits until its own tank is past 5.0, half a unit further, which at 0.05
            // a frame is ten frames of slack for the delay.
            if (theirs && !moved && theirs->object().position().x > 4.5f) {
                moved = true;
                say("host: client tank moved to x>4.5");
            }
            // Waits for the pong so that the steps keep their order; the client answers the new
            // score with ping 100.
            if (ponged_here && !score_changed && crate) {
                crate->get_component<PeerProbe>()->set_score(8);
                score_changed = true;
                say("host: crate score set to 8");
            }
            if (crate_gone) {
                say("host: crate gone");
                crate_gone = false;
            }
        }
        // The exchange can end before the client's tank got far; its move is part of the check.
        // It ends once the client has gone (or after five seconds more), so the client ends first.
        if (done && (moved || expect_refusal) && ++linger > 20 && (net.connections().empty() || linger > 300)) return 0;
        return -1;
    });
}

// Runs the joining side, where each event triggers the next: its own tank appears and it sends 21,
// score 8 arrives and it sends 100, the crate goes and it sends 200. Returns 0 when all of that
// happened, 3 for a refusal that --extra-class asked for, and 1 otherwise.
int client(uint16_t port, bool extra_class) {
    EngineOptions o;
    o.assets_dir = NETTEST_ASSETS_DIR;
    Engine engine(o);
    Replication& net = engine.add_system<Replication>();
    if (!net.register_spawnable("Crate") || !net.register_spawnable("PeerTank")) return 1;
    // Registered before start_client(), so that the class tables already differ when the two sides
    // meet.
    if (extra_class) net::register_class(typeid(Intruder), "Intruder", 0);

    Ref<PeerProbe> mine;
    uint32_t crate_id = 0;
    bool refused = false, finished = false;
    int linger = 0;
    net.on_disconnected = [&](const std::string& why) {
        say("client: disconnected: " + why);
        // Recognised by its wording, so a change to that reason text must be made here as well.
        refused = why.find("networked classes differ") != std::string::npos;
    };
    PeerProbe::on_appear = [&](PeerProbe& p) {
        say("client: " +
            std::string(p.is_local_player()  ? "my player"
                        : p.label == "crate" ? "crate"
                                             : "object") +
            " id=" + std::to_string(p.net_id()) + " score=" + std::to_string(p.score) + " label=" + p.label);
        if (p.label == "crate") crate_id = p.net_id();
        if (p.is_local_player()) {
            mine = p.ref<PeerProbe>();
            p.CmdPing(21);
        }
    };
    PeerProbe::on_pong = [&](PeerProbe& p, int n, const std::string& s) {
        say("client: pong " + std::to_string(n) + " " + s + " on object " + std::to_string(p.net_id()));
    };
    PeerProbe::on_state = [&](PeerProbe& p) {
        say("client: " + p.label + " id=" + std::to_string(p.net_id()) + " score=" + std::to_string(p.score));
        // Sent through the client's own tank, not through the crate whose state changed.
        if (p.label == "crate" && p.score == 8 && mine) mine->CmdPing(100);
    };
    PeerProbe::on_gone = [&](PeerProbe& p) {
        // A crate that goes when the client is no longer active does not count as destroyed by the
        // host.
        if (p.label != "crate" || !net.client_active()) return;
        say("client: crate gone id=" + std::to_string(crate_id));
        if (mine) mine->CmdPing(200);
        finished = true;
    };
    if (!net.start_client("127.0.0.1", port)) return 1;
    return run(engine, 30, [&]() -> int {
        // Tested before client_active(), since a refused client has also lost its connection and
        // would otherwise return 1.
        if (refused) return extra_class ? 3 : 1;
        if (!net.client_active()) return 1;
        if (mine) mine->object().translate({0.05f, 0, 0});  // the owner drives its tank
        // Long enough for the host, which shows the tank a little behind, to see it there.
        if (finished && (!mine || mine->object().position().x > 5.0f) && ++linger > 40) {
            // Reached on the 41st frame that meets the test; the tank drives on meanwhile, about
            // two units more.
            net.stop();
            return 0;
        }
        return -1;
    });
}

}  // namespace

// The label can be set from template data; the score cannot, which is why host() fills it in.
REGISTER_COMPONENT(PeerProbe, type) { type.setting("label", &PeerProbe::label); }

// Runs during static initialisation in both roles, so the two tables match unless --extra-class
// adds to one.
static const bool peer_probe_set_up = [] {
    net::register_command<PeerProbe>(PeerProbe::kCmdCmdPing, "CmdPing", &PeerProbe::receive_CmdPing);
    net::register_client_call<PeerProbe>(PeerProbe::kRpcRpcPong, "RpcPong", &PeerProbe::receive_RpcPong);
    net::register_class<PeerProbe>("PeerProbe", 0);
    return true;
}();

int usage(const std::string& why) {
    std::fprintf(stderr,
                 "nettest_peer: %s\n"
                 "usage: nettest_peer host --port-file FILE [--expect-refusal]\n"
                 "       nettest_peer client --port PORT [--extra-class]\n",
                 why.c_str());
    // 2 marks a wrong command line, apart from 1 for a failed run and 3 for the expected refusal.
    return 2;
}

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "host" && mode != "client") return usage("the first word is host or client");
    std::string port_file;
    int port = 0;
    bool refusal = false, extra = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        if (mode == "host" && a == "--port-file" && has_value) {
            port_file = argv[++i];
        } else if (mode == "client" && a == "--port" && has_value) {
            std::string_view v(argv[++i]);
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
            // The whole word must be a number: "80x" stops at the x and is refused. "70000" fits
            // an int but fails the range, so the later cast to uint16_t loses nothing.
            if (ec != std::errc() || end != v.data() + v.size() || port < 1 || port > 65535)
                return usage("--port takes a number from 1 to 65535, not \"" + std::string(v) + "\"");
        } else if (mode == "host" && a == "--expect-refusal") {
            refusal = true;
        } else if (mode == "client" && a == "--extra-class") {
            extra = true;
        } else {
            return usage("unknown or incomplete argument \"" + a + "\" for " + mode);
        }
    }
    if (mode == "host") {
        if (port_file.empty()) return usage("host needs --port-file FILE");
        // The port is the whole point of hosting here: a file it cannot go to is an error now,
        // not a host nobody can find.
        if (!std::ofstream(port_file, std::ios::app))
            return usage("cannot write the port file " + port_file + ": " + std::strerror(errno));
        return host(port_file, refusal);
    }
    // Zero can only mean that no port was given, as the parser refuses it.
    if (port == 0) return usage("client needs --port PORT");
    return client(uint16_t(port), extra);
}
