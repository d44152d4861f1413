// How a networked message is declared: once, as a type that carries its name, fixed hash,
// side (command or client call) and arguments in wire order. Everything else derives from
// that one type: the sender with its side guard, the receiver with its guard and decoding,
// the registration with the layer, and the row of the message table the tools read.
//
//   using RpcTakeDamage = net::ClientCall<"RpcTakeDamage", 0x602AAD4Du,
//                                         net::Arg<int32_t, "_amount">, net::Arg<std::string, "_sourceID">>;
//
// A class's messages are grouped in a struct with the class's name and a MessageList in
// registration order (see online/combat/messages.h). This header needs only the wire code,
// so tools can read the declarations without the engine.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "platform/net/protocol.h"
#include "platform/net/wire.h"

namespace net {

// A text usable as a template argument ("RpcTakeDamage"). Kept with its terminating zero so
// that tools can print it as a C string.
template <size_t N>
struct Name {
    char text[N]{};
    constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
    constexpr std::string_view view() const { return {text, N - 1}; }
};

// One argument: the C++ type it is read into and its name in the message table.
template <class T, Name N>
struct Arg {
    using type = T;
    static constexpr const char* name = N.text;
};

// The encodings an argument may use.
inline void write_field(NetWriter& w, int32_t v) { w.write_int32(v); }
inline void write_field(NetWriter& w, float v) { w.write_float(v); }
inline void write_field(NetWriter& w, bool v) { w.write_bool(v); }
inline void write_field(NetWriter& w, const std::string& v) { w.write_text(v); }

template <class T>
T read_field(NetReader& r);
template <>
inline int32_t read_field<int32_t>(NetReader& r) {
    return r.read_int32();
}
template <>
inline float read_field<float>(NetReader& r) {
    return r.read_float();
}
template <>
inline bool read_field<bool>(NetReader& r) {
    return r.read_bool();
}
template <>
inline std::string read_field<std::string>(NetReader& r) {
    return r.read_text();
}

enum class Side : uint16_t { Command = kCommandMessage, ClientCall = kClientCallMessage };

template <Side S, Name N, uint32_t Hash, class... A>
struct Message {
    static constexpr Side side = S;
    static constexpr uint16_t kind = uint16_t(S);
    static constexpr bool is_command = S == Side::Command;
    static constexpr const char* name = N.text;
    static constexpr int32_t hash = int32_t(Hash);
    static constexpr Delivery delivery = Delivery::Reliable;
    // The arguments as they are read and held: a tuple of their C++ types.
    using Args = std::tuple<typename A::type...>;
    static constexpr size_t arg_count = sizeof...(A);
    static constexpr std::array<const char*, sizeof...(A)> arg_names{A::name...};

    static void write_args(NetWriter& w, const typename A::type&... a) { (write_field(w, a), ...); }
    // Braced initialisation reads the fields left to right, in wire order.
    static Args read_args(NetReader& r) { return Args{read_field<typename A::type>(r)...}; }
};

template <Name N, uint32_t Hash, class... A>
using Command = Message<Side::Command, N, Hash, A...>;
template <Name N, uint32_t Hash, class... A>
using ClientCall = Message<Side::ClientCall, N, Hash, A...>;

// A client call that carries a state rather than an event, so that only its newest value
// matters (a clock): at most one per object goes out each state interval, the newest, with
// the tick's transforms, unreliable on the transform channel; a lost one is replaced by the next.
template <class M>
struct Latest : M {
    static_assert(!M::is_command, "only a client call may be sent as its newest value");
    static constexpr Delivery delivery = Delivery::Latest;
};

}  // namespace net
