// Message frames and the replication layer's own messages.
//
// Every message, ours and the game's, starts with the same 4-byte header:
//
//   length  16-bit integer  number of bytes after the header (filled in when the message is
//                           finished; a message body is at most 65535 bytes)
//   type    16-bit integer  5 command, 2 client call, 20..31 the layer's own messages below
//
// One transport packet carries one or more whole messages back to back. Commands (client to
// server) and client calls (server to every client) are the game's own frames, carried as
// they are (reliable on channel 0; a client call declared net::Latest goes as the tick's
// newest, unreliable on channel 1 beside the transforms):
//
//   header | hash: packed | object: identity | arguments of the message
//
// The layer's own messages (identity = packed identity number, text/float/bool as in wire.h,
// flags = one byte: 1 the receiver's local player object, 2 the receiver has authority):
//
//   20 Hello      client->server  version: 16-bit | class count: packed | per class:
//                                 name: text | channel: packed | message count: packed |
//                                 per message: hash: packed | kind: byte (5 or 2)
//                                 (classes sorted by name, messages by hash)
//   21 Welcome    server->client  connection: packed
//   22 Refuse     server->client  reason: text (the server then drops the connection)
//   23 Scene      server->client  build index: signed 32-bit (-1: an empty scene)
//   24 Ready      client->server  (nothing): the client has loaded the scene
//   25 AddPlayer  client->server  (nothing): make this client's player object
//   26 Spawn      server->client  object: identity | template: text | flags | pose | component
//                                 count: packed | per networked component: length: packed | its
//                                 full state. The pose is packed as a transform's (flag 4:
//                                 position 3 x 16-bit within the map's bounds, rotation as the
//                                 largest component's index and three signed 16-bit) when the
//                                 object lies inside the bounds with a unit rotation, otherwise
//                                 position 3 floats and rotation 4 floats (x y z w)
//   27 SpawnScene server->client  object: identity | scene key: text | flags | component
//                                 count: packed | per component: length: packed | full state
//   28 Destroy    server->client  object: identity
//   29 State      server->client  object: identity | entry count: packed | per entry:
//                                 component index: packed | length: packed | its delta state
//   30 Owner      server->client  object: identity | flags
//   31 Transform  both ways       object: identity | position: 3 floats | rotation: 4 floats
//                                 (one exact transform; the layer itself sends Transforms,
//                                 but for the server telling every client where it has
//                                 put an object, a death or a respawn: its copy goes
//                                 there at once, the driver's too)
//   32 Transforms both ways       time: 32-bit, the sender's network clock in ms | count:
//                                 packed | per object: identity * 4 + kind, packed (kind bit 1:
//                                 a yaw, else a full rotation; bit 2: an aim follows) |
//                                 position: 3 x 16-bit, each axis's place within the map's
//                                 bounds (0 the low side, 65535 the high) | rotation: a yaw as
//                                 16-bit (0..65535 for 0..2 pi), or the largest component's
//                                 index (byte) and the other three as signed 16-bit over
//                                 -1/sqrt 2..1/sqrt 2, the largest taken positive | aim: the
//                                 yaw of the object's aiming part (a turret) against the
//                                 object, 16-bit as the yaw. Unreliable and sequenced, on
//                                 channel 1; owner to server, server to the other clients.
//                                 An owner's command goes after its object's transform of the
//                                 same frame, both on channel 0, so that the server runs the
//                                 command where the owner was when it gave it.
//   33 Session    server->client  rejoin token: 16 bytes | the map's bounds: low corner
//                                 3 floats, high corner 3 floats (right after the welcome)
//   34 Resume     client->server  rejoin token: 16 bytes (before ready: this client is the
//                                 one the token was given to, back after a drop)
//
// Component states are counted so that a component that reads too little or too much is
// caught and cannot shift the fields after it.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/net/wire.h"

namespace net {

inline constexpr uint16_t kClientCallMessage = 2;
inline constexpr uint16_t kCommandMessage = 5;
inline constexpr size_t kHeaderBytes = 4;
inline constexpr size_t kMaxBodyBytes = 65535;
inline constexpr uint16_t kProtocolVersion = 1;

// How a client call travels: reliable and in order on channel 0 (an event), or as the newest
// value of the tick, unreliable on the transform channel (a state; see net::Latest).
enum class Delivery : uint8_t { Reliable, Latest };

enum class MsgType : uint16_t {
    Hello = 20,
    Welcome = 21,
    Refuse = 22,
    Scene = 23,
    Ready = 24,
    AddPlayer = 25,
    Spawn = 26,
    SpawnScene = 27,
    Destroy = 28,
    State = 29,
    Owner = 30,
    Transform = 31,
    Transforms = 32,
    Session = 33,
    Resume = 34,
};
const char* message_type_name(uint16_t type);

inline constexpr uint8_t kFlagLocalPlayer = 1;
inline constexpr uint8_t kFlagAuthority = 2;
inline constexpr uint8_t kFlagPackedPose = 4;  // a spawn's pose, written by the layer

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

// ---------------------------------------------------------------- the layer's messages

struct NetVec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const NetVec3&) const = default;
};
struct NetQuat {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const NetQuat&) const = default;
};

struct MessageSignature {
    uint32_t hash = 0;
    uint8_t kind = 0;  // kCommandMessage or kClientCallMessage
    bool operator==(const MessageSignature&) const = default;
};
struct ClassSignature {
    std::string name;
    uint32_t channel = 0;
    std::vector<MessageSignature> messages;
    bool operator==(const ClassSignature&) const = default;
};

struct HelloMsg {
    uint16_t version = kProtocolVersion;
    std::vector<ClassSignature> classes;
};
struct WelcomeMsg {
    uint32_t connection = 0;
};
struct RefuseMsg {
    std::string reason;
};
struct SceneMsg {
    int32_t build_index = -1;
};
struct SpawnMsg {
    uint32_t object = 0;
    std::string template_name;
    NetVec3 position;
    NetQuat rotation;
    uint8_t flags = 0;
    std::vector<std::span<const uint8_t>> states;  // views into the packet when read
};
struct SpawnSceneMsg {
    uint32_t object = 0;
    std::string scene_key;
    uint8_t flags = 0;
    std::vector<std::span<const uint8_t>> states;
};
struct DestroyMsg {
    uint32_t object = 0;
};
struct StateEntry {
    uint32_t component = 0;
    std::span<const uint8_t> bytes;
};
struct StateMsg {
    uint32_t object = 0;
    std::vector<StateEntry> entries;
};
struct OwnerMsg {
    uint32_t object = 0;
    uint8_t flags = 0;
};
struct TransformMsg {
    uint32_t object = 0;
    NetVec3 position;
    NetQuat rotation;
};

// The box that every networked position lies in, for quantizing transforms.
struct Bounds {
    NetVec3 low{-128, -32, -128};
    NetVec3 high{128, 96, 128};
    bool operator==(const Bounds&) const = default;
};
struct TransformEntry {
    uint32_t object = 0;  // below 2^30
    bool yaw_only = false;
    NetVec3 position;
    NetQuat rotation;  // for yaw_only, a turn about the vertical axis
    bool has_aim = false;
    float aim = 0;  // radians about the object's vertical axis, 0 to 2 pi
};
struct TransformsMsg {
    uint32_t time_ms = 0;
    std::vector<TransformEntry> entries;
};
using RejoinToken = std::array<uint8_t, 16>;
struct SessionMsg {
    RejoinToken token{};
    Bounds bounds;
};
struct ResumeMsg {
    RejoinToken token{};
};

// Writers append one finished message; false when it could not be finished (too long).
bool write_hello(NetWriter& w, const HelloMsg& m);
bool write_welcome(NetWriter& w, const WelcomeMsg& m);
bool write_refuse(NetWriter& w, const RefuseMsg& m);
bool write_scene(NetWriter& w, const SceneMsg& m);
bool write_empty(NetWriter& w, MsgType type);  // Ready, AddPlayer
// The pose goes packed when it can (see the Spawn message), within `bounds`.
bool write_spawn(NetWriter& w, const SpawnMsg& m, const Bounds& bounds = {});
bool write_spawn_scene(NetWriter& w, const SpawnSceneMsg& m);
bool write_destroy(NetWriter& w, const DestroyMsg& m);
bool write_state(NetWriter& w, const StateMsg& m);
bool write_owner(NetWriter& w, const OwnerMsg& m);
bool write_transform(NetWriter& w, const TransformMsg& m);
// Positions outside the bounds are written at the nearest edge.
bool write_transforms(NetWriter& w, const TransformsMsg& m, const Bounds& bounds);
bool write_session(NetWriter& w, const SessionMsg& m);
bool write_resume(NetWriter& w, const ResumeMsg& m);

// Readers take the body (after the header) and check that it is read exactly; on false the
// reader's error says why.
bool read_hello(NetReader& r, HelloMsg& m);
bool read_welcome(NetReader& r, WelcomeMsg& m);
bool read_refuse(NetReader& r, RefuseMsg& m);
bool read_scene(NetReader& r, SceneMsg& m);
bool read_spawn(NetReader& r, SpawnMsg& m, const Bounds& bounds = {});
bool read_spawn_scene(NetReader& r, SpawnSceneMsg& m);
bool read_destroy(NetReader& r, DestroyMsg& m);
bool read_state(NetReader& r, StateMsg& m);
bool read_owner(NetReader& r, OwnerMsg& m);
bool read_transform(NetReader& r, TransformMsg& m);
bool read_transforms(NetReader& r, TransformsMsg& m, const Bounds& bounds);
bool read_session(NetReader& r, SessionMsg& m);
bool read_resume(NetReader& r, ResumeMsg& m);
// Bounds a peer can use: finite, each high side above its low side.
bool usable(const Bounds& b);

// The first difference between two class lists, or "" when they are the same.
std::string describe_class_difference(const std::vector<ClassSignature>& here, const std::vector<ClassSignature>& there,
                                      const char* here_name, const char* there_name);

}  // namespace net
