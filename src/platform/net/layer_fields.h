// The encodings the layer's own messages are made of, and how a message lists its fields: in
// wire order, each pairing an encoding with the member that holds it. One writer and one reader
// walk these lists for every message (see protocol.h), so each layout is written in one place.
//
//   Packed      packed unsigned integer (an identity number, a connection, a hash)
//   Int32       signed 32-bit integer, as wire.h writes it
//   Byte, U16   as they are
//   Text        wire.h's text
//   Vec, Quat   3 floats (x y z), 4 floats (x y z w)
//   Token       16 bytes as they are
//   Time        the low 16 bits of a clock in milliseconds, low byte first (the receiver
//               places it near the times it has seen, see peer_clock.h)
//   Box         the low corner's Vec, then the high corner's; a box that is not one is refused
//   Each        packed count, then each item's own fields
//   Blob        packed length, then the bytes
//   Blobs       packed count, then a Blob each
//   Texts       packed count, then a Text each
//   TemplateRef packed: 1 + the template's place in the session's table, or 0 and its name
//               as Text (a template the table does not hold)
//   Pose        a flags byte, then a position and a rotation, packed when flag 4 is set:
//               position 3 x 16-bit within the map's bounds, rotation as the largest
//               component's index and three signed 16-bit, or with flag 8 as a yaw alone
//               (16-bit, as a transform's); else 3 floats and 4 floats. The writer packs an
//               object inside the bounds with a unit rotation, and a turn about the vertical
//               axis alone as a yaw.
//   Transforms  packed count, then per object: identity * 4 + kind, packed (kind bit 1: a yaw,
//               else a full rotation; bit 2: an aim follows) | with a full rotation: position
//               3 x 16-bit, each axis's place within the map's bounds (0 the low side, 65535
//               the high), then the largest component's index (byte) and the other three as
//               signed 16-bit over -1/sqrt 2..1/sqrt 2, the largest taken positive | with a yaw
//               (a tank on the ground): x and z as 16-bit, then 24 bits, low byte first: the
//               height's place in 12 bits (0..4095) and above it the yaw in 12 bits (0..4095
//               for 0..2 pi) | aim: the yaw of the object's aiming part (a turret) against the
//               object, 16-bit (0..65535 for 0..2 pi). Positions outside the bounds go at the
//               nearest edge.
//
// Counts are checked against the bytes left before anything is reserved, so that a hostile
// count costs nothing.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "platform/net/wire.h"

namespace net {

struct NetVec3 {
    float x = 0, y = 0, z = 0;
    bool operator==(const NetVec3&) const = default;
};
struct NetQuat {
    float x = 0, y = 0, z = 0, w = 1;
    bool operator==(const NetQuat&) const = default;
};

// The box that every networked position lies in, for quantizing transforms.
struct Bounds {
    NetVec3 low{-128, -32, -128};
    NetVec3 high{128, 96, 128};
    bool operator==(const Bounds&) const = default;
};
// Bounds a peer can use: finite, each high side above its low side.
bool usable(const Bounds& b);

struct TransformEntry {
    uint32_t object = 0;  // below 2^30
    bool yaw_only = false;
    NetVec3 position;
    NetQuat rotation;  // for yaw_only, a turn about the vertical axis
    bool has_aim = false;
    float aim = 0;  // radians about the object's vertical axis, 0 to 2 pi
};

using RejoinToken = std::array<uint8_t, 16>;
using Bytes = std::span<const uint8_t>;  // a view into the packet when read

// The encodings that take more than a line, shared by the field kinds below.
void put_vec(NetWriter& w, const NetVec3& v);
NetVec3 get_vec(NetReader& r);
void put_quat(NetWriter& w, const NetQuat& q);
NetQuat get_quat(NetReader& r);
void put_pose(NetWriter& w, uint8_t flags, const NetVec3& position, const NetQuat& rotation, const Bounds& bounds);
void get_pose(NetReader& r, uint8_t& flags, NetVec3& position, NetQuat& rotation, const Bounds& bounds);
void put_transforms(NetWriter& w, const std::vector<TransformEntry>& entries, const Bounds& bounds);
void get_transforms(NetReader& r, std::vector<TransformEntry>& entries, const Bounds& bounds);
// A count of items that each take at least one byte cannot exceed the bytes left.
uint32_t get_count(NetReader& r, const char* what);

// Every field of a message (or of an item of one) in order.
template <class M>
void put_fields(NetWriter& w, const M& m, const Bounds& bounds) {
    std::apply([&](const auto&... f) { (f.put(w, m, bounds), ...); }, M::fields());
}
template <class M>
void get_fields(NetReader& r, M& m, const Bounds& bounds) {
    std::apply([&](const auto&... f) { (f.get(r, m, bounds), ...); }, M::fields());
}

namespace field {

// One field kind of a single value: its member, and how the value is written and read.
template <class M, class T, auto Put, auto Get>
struct Value {
    T M::*member;
    void put(NetWriter& w, const M& m, const Bounds&) const { Put(w, m.*member); }
    void get(NetReader& r, M& m, const Bounds&) const { m.*member = Get(r); }
};

inline void put_packed(NetWriter& w, uint32_t v) { w.write_packed(v); }
inline uint32_t get_packed(NetReader& r) { return r.read_packed(); }
inline void put_int32(NetWriter& w, int32_t v) { w.write_int32(v); }
inline int32_t get_int32(NetReader& r) { return r.read_int32(); }
inline void put_byte(NetWriter& w, uint8_t v) { w.write_byte(v); }
inline uint8_t get_byte(NetReader& r) { return r.read_byte(); }
inline void put_u16(NetWriter& w, uint16_t v) { w.write_u16(v); }
inline uint16_t get_u16(NetReader& r) { return r.read_u16(); }
inline void put_text(NetWriter& w, const std::string& v) { w.write_text(v); }
inline std::string get_text(NetReader& r) { return r.read_text(); }
inline void put_time(NetWriter& w, uint32_t v) { w.write_u16(uint16_t(v)); }
inline uint32_t get_time(NetReader& r) { return r.read_u16(); }
inline void put_token(NetWriter& w, const RejoinToken& t) { w.write_bytes(t); }
inline RejoinToken get_token(NetReader& r) {
    RejoinToken t{};
    auto b = r.read_bytes(t.size());
    if (b.size() == t.size()) std::copy(b.begin(), b.end(), t.begin());
    return t;
}
inline void put_blob(NetWriter& w, Bytes b) {
    w.write_packed(uint32_t(b.size()));
    w.write_bytes(b);
}
inline Bytes get_blob(NetReader& r) { return r.read_bytes(r.read_packed()); }
inline void put_box(NetWriter& w, const Bounds& b) {
    put_vec(w, b.low);
    put_vec(w, b.high);
}
inline Bounds get_box(NetReader& r) {
    Bounds b;
    b.low = get_vec(r);
    b.high = get_vec(r);
    if (r.ok() && !usable(b)) r.fail("the map's bounds are not a box");
    return b;
}

template <class M>
using Packed = Value<M, uint32_t, put_packed, get_packed>;
template <class M>
using Int32 = Value<M, int32_t, put_int32, get_int32>;
template <class M>
using Byte = Value<M, uint8_t, put_byte, get_byte>;
template <class M>
using U16 = Value<M, uint16_t, put_u16, get_u16>;
template <class M>
using Text = Value<M, std::string, put_text, get_text>;
template <class M>
using Vec = Value<M, NetVec3, put_vec, get_vec>;
template <class M>
using Quat = Value<M, NetQuat, put_quat, get_quat>;
template <class M>
using Time = Value<M, uint32_t, put_time, get_time>;
template <class M>
using Token = Value<M, RejoinToken, put_token, get_token>;
template <class M>
using Blob = Value<M, Bytes, put_blob, get_blob>;
template <class M>
using Box = Value<M, Bounds, put_box, get_box>;

template <class M, class E>
struct Each {
    const char* what;  // names the count in an error: "class count 9 is more than ..."
    std::vector<E> M::*member;
    void put(NetWriter& w, const M& m, const Bounds& bounds) const {
        w.write_packed(uint32_t((m.*member).size()));
        for (const E& e : m.*member) put_fields(w, e, bounds);
    }
    void get(NetReader& r, M& m, const Bounds& bounds) const {
        uint32_t n = get_count(r, what);
        auto& items = m.*member;
        items.clear();
        for (uint32_t i = 0; i < n && r.ok(); ++i) {
            E e;
            get_fields(r, e, bounds);
            items.push_back(std::move(e));
        }
    }
};

template <class M>
struct Blobs {
    const char* what;
    std::vector<Bytes> M::*member;
    void put(NetWriter& w, const M& m, const Bounds&) const {
        w.write_packed(uint32_t((m.*member).size()));
        for (Bytes b : m.*member) put_blob(w, b);
    }
    void get(NetReader& r, M& m, const Bounds&) const {
        uint32_t n = get_count(r, what);
        auto& items = m.*member;
        items.clear();
        for (uint32_t i = 0; i < n && r.ok(); ++i) items.push_back(get_blob(r));
    }
};

template <class M>
struct Texts {
    const char* what;
    std::vector<std::string> M::*member;
    void put(NetWriter& w, const M& m, const Bounds&) const {
        w.write_packed(uint32_t((m.*member).size()));
        for (const std::string& t : m.*member) w.write_text(t);
    }
    void get(NetReader& r, M& m, const Bounds&) const {
        uint32_t n = get_count(r, what);
        auto& items = m.*member;
        items.clear();
        for (uint32_t i = 0; i < n && r.ok(); ++i) items.push_back(r.read_text());
    }
};

template <class M>
struct TemplateRef {
    uint32_t M::*index;  // 1 + the place in the table; 0: by name
    std::string M::*name;
    void put(NetWriter& w, const M& m, const Bounds&) const {
        w.write_packed(m.*index);
        if (m.*index == 0) w.write_text(m.*name);
    }
    void get(NetReader& r, M& m, const Bounds&) const {
        m.*index = r.read_packed();
        if (m.*index == 0) m.*name = r.read_text();
    }
};

template <class M>
struct Pose {
    uint8_t M::*flags;
    NetVec3 M::*position;
    NetQuat M::*rotation;
    void put(NetWriter& w, const M& m, const Bounds& bounds) const {
        put_pose(w, m.*flags, m.*position, m.*rotation, bounds);
    }
    void get(NetReader& r, M& m, const Bounds& bounds) const {
        get_pose(r, m.*flags, m.*position, m.*rotation, bounds);
    }
};

template <class M>
struct Transforms {
    std::vector<TransformEntry> M::*member;
    void put(NetWriter& w, const M& m, const Bounds& bounds) const { put_transforms(w, m.*member, bounds); }
    void get(NetReader& r, M& m, const Bounds& bounds) const { get_transforms(r, m.*member, bounds); }
};

}  // namespace field
}  // namespace net
