// Message frames and the replication layer's own messages.
//
// Every message, ours and the game's, starts with the same 4-byte header:
//
//   length  16-bit integer  number of bytes after the header (filled in when the message is
//                           finished; a message body is at most 65535 bytes)
//   type    16-bit integer  5 command, 2 client call, else one of the layer's own messages below
//
// One transport packet carries one or more whole messages back to back. Commands (client to
// server) and client calls (server to every client) are the game's own frames, carried as
// they are (reliable on channel 0; a client call declared net::Latest goes as the newest
// of a state interval, unreliable on channel 1 beside the transforms):
//
//   header | hash: packed | object: identity | arguments of the message
//
// The layer's own messages are declared once each, below: its type, its name, who may send
// it and its fields in wire order (the encodings are in layer_fields.h). The writer, the
// reader, the names in log lines, the sessions' routing and the fuzzer all derive from these.
// Flags are one byte: 1 the receiver's local player object, 2 the receiver has authority.
//
// Component states are counted so that a component that reads too little or too much is
// caught and cannot shift the fields after it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/layer_fields.h"
#include "platform/net/wire.h"

namespace net {

inline constexpr uint16_t kClientCallMessage = 2;
inline constexpr uint16_t kCommandMessage = 5;
inline constexpr size_t kHeaderBytes = 4;
inline constexpr size_t kMaxBodyBytes = 65535;
inline constexpr uint16_t kProtocolVersion = 2;

// How a client call travels: reliable and in order on channel 0 (an event), or as the newest
// value of a state interval, unreliable on the transform channel (a state; see net::Latest).
enum class Delivery : uint8_t { Reliable, Latest };

inline constexpr uint8_t kFlagLocalPlayer = 1;
inline constexpr uint8_t kFlagAuthority = 2;
inline constexpr uint8_t kFlagPackedPose = 4;  // a pose packed as transforms are, written by the layer
inline constexpr uint8_t kFlagYawPose = 8;     // ... its rotation a yaw alone

struct MessageHeader {
    uint16_t length = 0;
    uint16_t type = 0;
};

// Starts a message: the length (0 for now) and the type.
void begin_message(NetWriter& w, uint16_t type);
// Starts a command or client call frame: header, hash, object.
void begin_call(NetWriter& w, uint16_t type, int32_t hash, uint32_t object);
// Fills in the length field. False (and the writer failed) when the writer already failed,
// it holds no header, or the body is too long for the length field.
bool finish_message(NetWriter& w);

// Splits a packet into whole messages. Stops at the first message that runs past the end of
// the packet or is shorter than a header, and returns false with the reason.
template <class Fn>
bool for_each_message(std::span<const uint8_t> packet, Fn&& fn, std::string* error) {
    size_t at = 0;
    while (at < packet.size()) {
        if (packet.size() - at < kHeaderBytes) {
            if (error)
                *error = "packet ends inside a message header (" + std::to_string(packet.size() - at) + " bytes left)";
            return false;
        }
        size_t len = size_t(packet[at]) | (size_t(packet[at + 1]) << 8);
        if (packet.size() - at - kHeaderBytes < len) {
            if (error)
                *error = "message length " + std::to_string(len) + " runs past the end of the packet (" +
                         std::to_string(packet.size() - at - kHeaderBytes) + " bytes left)";
            return false;
        }
        fn(packet.subspan(at, kHeaderBytes + len));
        at += kHeaderBytes + len;
    }
    return true;
}

// Reads the header of one whole message and checks the length field against its size.
bool read_header(NetReader& r, MessageHeader& h);

// Messages of one kind, in a fixed order.
template <class... M>
struct MessageList {
    static constexpr size_t size = sizeof...(M);
    // Calls fn.template operator()<M>() for each message in order.
    template <class F>
    static constexpr void each(F&& fn) {
        (fn.template operator()<M>(), ...);
    }
};

// ---------------------------------------------------------------- the layer's messages

// Who may send a layer message; the other side drops it as one its peer does not send.
enum class Sender : uint8_t { Client = 1, Server = 2, Either = 3 };

struct MessageSignature {
    uint32_t hash = 0;
    uint8_t kind = 0;  // kCommandMessage or kClientCallMessage
    bool operator==(const MessageSignature&) const = default;
    static constexpr auto fields() {
        using M = MessageSignature;
        return std::tuple{field::Packed<M>{&M::hash}, field::Byte<M>{&M::kind}};
    }
};
struct ClassSignature {
    std::string name;
    uint32_t channel = 0;
    std::vector<MessageSignature> messages;  // sorted by hash
    bool operator==(const ClassSignature&) const = default;
    static constexpr auto fields() {
        using M = ClassSignature;
        return std::tuple{field::Text<M>{&M::name}, field::Packed<M>{&M::channel},
                          field::Each<M, MessageSignature>{"message", &M::messages}};
    }
};

// The client's first word: the protocol it speaks and its networked classes, sorted by name.
struct HelloMsg {
    static constexpr uint16_t type = 20;
    static constexpr const char* name = "hello";
    static constexpr Sender sender = Sender::Client;
    uint16_t version = kProtocolVersion;
    std::vector<ClassSignature> classes;
    static constexpr auto fields() {
        using M = HelloMsg;
        return std::tuple{field::U16<M>{&M::version}, field::Each<M, ClassSignature>{"class", &M::classes}};
    }
};
struct WelcomeMsg {
    static constexpr uint16_t type = 21;
    static constexpr const char* name = "welcome";
    static constexpr Sender sender = Sender::Server;
    uint32_t connection = 0;
    static constexpr auto fields() { return std::tuple{field::Packed<WelcomeMsg>{&WelcomeMsg::connection}}; }
};
// The server then drops the connection.
struct RefuseMsg {
    static constexpr uint16_t type = 22;
    static constexpr const char* name = "refuse";
    static constexpr Sender sender = Sender::Server;
    std::string reason;
    static constexpr auto fields() { return std::tuple{field::Text<RefuseMsg>{&RefuseMsg::reason}}; }
};
struct SceneMsg {
    static constexpr uint16_t type = 23;
    static constexpr const char* name = "scene";
    static constexpr Sender sender = Sender::Server;
    int32_t build_index = -1;  // -1: an empty scene
    static constexpr auto fields() { return std::tuple{field::Int32<SceneMsg>{&SceneMsg::build_index}}; }
};
// The client has loaded the scene.
struct ReadyMsg {
    static constexpr uint16_t type = 24;
    static constexpr const char* name = "ready";
    static constexpr Sender sender = Sender::Client;
    static constexpr auto fields() { return std::tuple{}; }
};
// Make this client's player object.
struct AddPlayerMsg {
    static constexpr uint16_t type = 25;
    static constexpr const char* name = "add player";
    static constexpr Sender sender = Sender::Client;
    static constexpr auto fields() { return std::tuple{}; }
};
// An object copied from a template, with the full state of each networked component. The
// template goes by its place in the table of the session message, or by name.
struct SpawnMsg {
    static constexpr uint16_t type = 26;
    static constexpr const char* name = "spawn";
    static constexpr Sender sender = Sender::Server;
    uint32_t object = 0;
    std::string template_name;  // when template_index is 0
    NetVec3 position;
    NetQuat rotation;
    uint8_t flags = 0;
    std::vector<Bytes> states;
    uint32_t template_index = 0;  // 1 + its place in the table; 0: by name
    static constexpr auto fields() {
        using M = SpawnMsg;
        return std::tuple{field::Packed<M>{&M::object}, field::TemplateRef<M>{&M::template_index, &M::template_name},
                          field::Pose<M>{&M::flags, &M::position, &M::rotation},
                          field::Blobs<M>{"component", &M::states}};
    }
};
// An object of the scene itself, named by its scene key, with its components' full states.
struct SpawnSceneMsg {
    static constexpr uint16_t type = 27;
    static constexpr const char* name = "spawn scene object";
    static constexpr Sender sender = Sender::Server;
    uint32_t object = 0;
    std::string scene_key;
    uint8_t flags = 0;
    std::vector<Bytes> states;
    static constexpr auto fields() {
        using M = SpawnSceneMsg;
        return std::tuple{field::Packed<M>{&M::object}, field::Text<M>{&M::scene_key}, field::Byte<M>{&M::flags},
                          field::Blobs<M>{"component", &M::states}};
    }
};
struct DestroyMsg {
    static constexpr uint16_t type = 28;
    static constexpr const char* name = "destroy";
    static constexpr Sender sender = Sender::Server;
    uint32_t object = 0;
    static constexpr auto fields() { return std::tuple{field::Packed<DestroyMsg>{&DestroyMsg::object}}; }
};
// The delta state of the components of one object that changed.
struct StateEntry {
    uint32_t component = 0;  // its index among the object's networked components
    Bytes bytes;
    static constexpr auto fields() {
        return std::tuple{field::Packed<StateEntry>{&StateEntry::component},
                          field::Blob<StateEntry>{&StateEntry::bytes}};
    }
};
struct StateMsg {
    static constexpr uint16_t type = 29;
    static constexpr const char* name = "state";
    static constexpr Sender sender = Sender::Server;
    uint32_t object = 0;
    std::vector<StateEntry> entries;
    static constexpr auto fields() {
        using M = StateMsg;
        return std::tuple{field::Packed<M>{&M::object}, field::Each<M, StateEntry>{"state entry", &M::entries}};
    }
};
struct OwnerMsg {
    static constexpr uint16_t type = 30;
    static constexpr const char* name = "owner";
    static constexpr Sender sender = Sender::Server;
    uint32_t object = 0;
    uint8_t flags = 0;
    static constexpr auto fields() {
        return std::tuple{field::Packed<OwnerMsg>{&OwnerMsg::object}, field::Byte<OwnerMsg>{&OwnerMsg::flags}};
    }
};
// One exact transform. The layer itself sends Transforms, but for the server telling every
// client where it has put an object, a death or a respawn: its copy goes there at once, the
// driver's too.
struct TransformMsg {
    static constexpr uint16_t type = 31;
    static constexpr const char* name = "transform";
    static constexpr Sender sender = Sender::Either;
    uint32_t object = 0;
    NetVec3 position;
    NetQuat rotation;
    uint8_t flags = 0;  // only how the pose is packed
    static constexpr auto fields() {
        using M = TransformMsg;
        return std::tuple{field::Packed<M>{&M::object}, field::Pose<M>{&M::flags, &M::position, &M::rotation}};
    }
};
// Unreliable and sequenced, on channel 1; owner to server, server to the other clients. The
// time is the sender's network clock in ms (its low 16 bits on the wire). An owner's command goes after its object's
// transform of the same frame, both on channel 0, so that the server runs the command where
// the owner was when it gave it.
struct TransformsMsg {
    static constexpr uint16_t type = 32;
    static constexpr const char* name = "transforms";
    static constexpr Sender sender = Sender::Either;
    uint32_t time_ms = 0;
    std::vector<TransformEntry> entries;
    static constexpr auto fields() {
        using M = TransformsMsg;
        return std::tuple{field::Time<M>{&M::time_ms}, field::Transforms<M>{&M::entries}};
    }
};
// Right after the welcome: the token that gets this client its player object back after a
// drop, the map's bounds, and the templates the server spawns, which its spawns name by
// their place in this table.
struct SessionMsg {
    static constexpr uint16_t type = 33;
    static constexpr const char* name = "session";
    static constexpr Sender sender = Sender::Server;
    RejoinToken token{};
    Bounds bounds;
    std::vector<std::string> templates;
    static constexpr auto fields() {
        using M = SessionMsg;
        return std::tuple{field::Token<M>{&M::token}, field::Box<M>{&M::bounds},
                          field::Texts<M>{"template", &M::templates}};
    }
};
// Before ready: this client is the one the token was given to, back after a drop.
struct ResumeMsg {
    static constexpr uint16_t type = 34;
    static constexpr const char* name = "resume";
    static constexpr Sender sender = Sender::Client;
    RejoinToken token{};
    static constexpr auto fields() { return std::tuple{field::Token<ResumeMsg>{&ResumeMsg::token}}; }
};

using LayerMessages =
    MessageList<HelloMsg, WelcomeMsg, RefuseMsg, SceneMsg, ReadyMsg, AddPlayerMsg, SpawnMsg, SpawnSceneMsg, DestroyMsg,
                StateMsg, OwnerMsg, TransformMsg, TransformsMsg, SessionMsg, ResumeMsg>;

// "spawn", "command", ...; "unknown" for a type that is none of ours.
const char* message_type_name(uint16_t type);

// Appends one finished message; false (and the writer failed) when it could not be finished
// (too long). `bounds` places the positions that go quantized (a spawn's, transforms').
template <class M>
bool write(NetWriter& w, const M& m, const Bounds& bounds = {}) {
    NetWriter one;
    begin_message(one, M::type);
    put_fields(one, m, bounds);
    if (!finish_message(one)) {
        w.fail(one.error());
        return false;
    }
    w.write_bytes(one.bytes());
    return true;
}

// Reads the body (after the header) and checks that it is read exactly; on false the
// reader's error says why.
template <class M>
bool read(NetReader& r, M& m, const Bounds& bounds = {}) {
    get_fields(r, m, bounds);
    return r.finish();
}

enum class Routed { Handled, Unreadable, NotFromThatSide };

// Reads the layer message of `type` that peers of side `from` send, and hands it to `handle`
// (any of the message types). Unreadable leaves the reason in the reader.
template <Sender From, class Handle>
Routed route(uint16_t type, NetReader& body, const Bounds& bounds, Handle&& handle) {
    Routed result = Routed::NotFromThatSide;
    LayerMessages::each([&]<class M>() {
        if constexpr ((uint8_t(M::sender) & uint8_t(From)) != 0) {
            if (type != M::type) return;
            M m;
            if (!read(body, m, bounds)) {
                result = Routed::Unreadable;
                return;
            }
            handle(m);
            result = Routed::Handled;
        }
    });
    return result;
}

// The first difference between two class lists, or "" when they are the same.
std::string describe_class_difference(const std::vector<ClassSignature>& here, const std::vector<ClassSignature>& there,
                                      const char* here_name, const char* there_name);

}  // namespace net
