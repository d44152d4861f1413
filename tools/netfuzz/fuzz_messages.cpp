// libFuzzer target over the network readers and the message dispatcher. Built and run by
// tests/shell/net_fuzz.sh with clang's fuzzer, address and undefined-behaviour sanitizers.
//
// The first input byte picks what the rest is fed to:
//   0  a packet, split into messages, each dispatched as a command or client call to
//      handlers that read the arguments of every game message
//   1  a packet of the layer's own messages, each read by the reader of its type, written
//      again and read back
//   2  one frame read by the message table (what tanknet decode does)
//   3  Player's state, full and delta
//   4  the reader's primitives, in an order the input chooses
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "online/combat/message_catalogue.h"
#include "online/combat/messages.h"
#include "online/combat/player_state.h"
#include "platform/engine/log.h"
#include "platform/net/message_registry.h"
#include "platform/net/protocol.h"
#include "platform/net/wire.h"

namespace {

// Stands in for objects and components: handlers here never touch them.
alignas(64) unsigned char fake_object[64];
NetIdentity* fake_identity() { return reinterpret_cast<NetIdentity*>(fake_object); }
NetComponent* fake_component(NetIdentity&) { return reinterpret_cast<NetComponent*>(fake_object); }
NetComponent* no_component(NetIdentity&) { return nullptr; }

volatile size_t sink_bytes = 0;

template <size_t I>
void handle(NetComponent* target, NetReader& args) {
    const combat::MessageInfo& m = combat::messages()[I];
    for (auto& a : m.args) {
        switch (a.type) {
        case combat::ArgType::Int32: sink_bytes += size_t(args.read_int32()); break;
        case combat::ArgType::Float: sink_bytes += size_t(args.read_float() > 0); break;
        case combat::ArgType::Text: sink_bytes += args.read_text().size(); break;
        }
    }
    if (!args.finish()) return;
    if (target) ++sink_bytes;
}

template <size_t... I>
void register_all(std::index_sequence<I...>) {
    (net::register_handler({combat::messages()[I].kind, typeid(void), combat::messages()[I].hash,
                            combat::messages()[I].name, &handle<I>, (I % 2) ? &fake_component : &no_component}),
     ...);
}

bool set_up() {
    logsink::set_echo(false);
    register_all(std::make_index_sequence<combat::wire::message_count()>{});
    return true;
}

// What a message's fields hold beyond themselves: the classes a hello names are compared, a
// state's entries are read as the player's.
void look_inside(const net::HelloMsg& m) {
    sink_bytes += net::describe_class_difference(net::class_signatures(), m.classes, "a", "b").size();
}
void look_inside(const net::StateMsg& m) {
    for (auto& e : m.entries) {
        NetReader sub(e.bytes);
        player_state::Values v;
        player_state::read(sub, v, false);
        sub.finish();
    }
}
template <class M>
void look_inside(const M&) {}

// Every layer message is read by its own reader; what reads is written again and must read back.
void layer_message(std::span<const uint8_t> msg) {
    NetReader r(msg);
    net::MessageHeader h;
    if (!net::read_header(r, h)) return;
    net::LayerMessages::each([&]<class M>() {
        if (h.type != M::type) return;
        M m;
        if (!net::read(r, m)) return;
        look_inside(m);
        NetWriter w;
        if (!net::write(w, m)) __builtin_trap();
        NetReader back(w.bytes(), net::kHeaderBytes);
        M again;
        if (!net::read(back, again)) __builtin_trap();
    });
}

void primitives(std::span<const uint8_t> data) {
    if (data.empty()) return;
    // Ops come from the front, the bytes they read from the back half.
    size_t half = data.size() / 2;
    NetReader r(data.subspan(half));
    for (size_t i = 0; i < half && r.ok(); ++i) {
        switch (data[i] % 8) {
        case 0: sink_bytes += r.read_u16(); break;
        case 1: sink_bytes += r.read_packed(); break;
        case 2: sink_bytes += size_t(r.read_float() != 0); break;
        case 3: sink_bytes += r.read_bool(); break;
        case 4: sink_bytes += r.read_text().size(); break;
        case 5: sink_bytes += size_t(r.read_int32()); break;
        case 6: sink_bytes += r.read_bytes(data[i] / 8).size(); break;
        case 7: r.finish(); break;
        }
    }
    // What the writer writes, the reader reads back.
    NetWriter w;
    uint32_t v = data.size() >= 4 ? uint32_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24) : 0;
    w.write_packed(v);
    w.write_int32(int32_t(v));
    NetReader back(w.bytes());
    if (back.read_packed() != v || back.read_int32() != int32_t(v) || !back.finish()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = set_up();
    (void)ready;
    if (size == 0) return 0;
    std::span<const uint8_t> rest(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        net::for_each_message(
            rest,
            [](std::span<const uint8_t> m) {
                net::dispatch_call(
                    m,
                    [](uint32_t object, const HandlerEntry&) -> NetIdentity* {
                        return object % 3 == 0 ? nullptr : fake_identity();
                    },
                    "the fuzzer");
            },
            nullptr);
        break;
    case 1: net::for_each_message(rest, layer_message, nullptr); break;
    case 2: {
        combat::DecodedMessage d;
        std::string error;
        if (combat::decode(rest, d, error)) sink_bytes += combat::describe(d).size();
        break;
    }
    case 3: {
        player_state::Values v;
        NetReader full(rest);
        player_state::read(full, v, true);
        NetReader delta(rest);
        player_state::read(delta, v, false);
        NetWriter w;
        player_state::write(w, {v.isDead, v.currentHealth, v.username}, delta.ok() ? 7u : 0u, false);
        break;
    }
    case 4: primitives(rest); break;
    }
    logsink::clear();
    return 0;
}
