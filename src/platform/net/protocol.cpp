#include "platform/net/protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace net {

const char* message_type_name(uint16_t type) {
    switch (type) {
    case kClientCallMessage: return "client call";
    case kCommandMessage: return "command";
    case uint16_t(MsgType::Hello): return "hello";
    case uint16_t(MsgType::Welcome): return "welcome";
    case uint16_t(MsgType::Refuse): return "refuse";
    case uint16_t(MsgType::Scene): return "scene";
    case uint16_t(MsgType::Ready): return "ready";
    case uint16_t(MsgType::AddPlayer): return "add player";
    case uint16_t(MsgType::Spawn): return "spawn";
    case uint16_t(MsgType::SpawnScene): return "spawn scene object";
    case uint16_t(MsgType::Destroy): return "destroy";
    case uint16_t(MsgType::State): return "state";
    case uint16_t(MsgType::Owner): return "owner";
    case uint16_t(MsgType::Transform): return "transform";
    case uint16_t(MsgType::Transforms): return "transforms";
    case uint16_t(MsgType::Session): return "session";
    case uint16_t(MsgType::Resume): return "resume";
    }
    return "unknown";
}

void begin_message(NetWriter& w, uint16_t type) {
    w.write_u16(0);
    w.write_u16(type);
}

void begin_call(NetWriter& w, uint16_t type, int32_t hash, uint32_t object) {
    begin_message(w, type);
    w.write_packed(static_cast<uint32_t>(hash));
    w.write_identity(object);
}

bool finish_message(NetWriter& w) {
    if (!w.ok()) return false;
    if (w.size() < kHeaderBytes) {
        w.fail("message has no header");
        return false;
    }
    size_t body = w.size() - kHeaderBytes;
    if (body > kMaxBodyBytes) {
        w.fail("message body of " + std::to_string(body) + " bytes is too long (at most 65535)");
        return false;
    }
    w.patch_u16(0, uint16_t(body));
    return true;
}

bool read_header(NetReader& r, MessageHeader& h) {
    size_t total = r.remaining();
    h.length = r.read_u16();
    h.type = r.read_u16();
    if (r.failed()) return false;
    if (size_t(h.length) != total - kHeaderBytes) {
        r.fail("length field " + std::to_string(h.length) + " does not match the " +
               std::to_string(total - kHeaderBytes) + " bytes after the header");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- helpers

namespace {

// Appends one message built by `body` to `out` and finishes it there.
template <class Body>
bool append(NetWriter& out, uint16_t type, Body&& body) {
    NetWriter m;
    begin_message(m, type);
    body(m);
    if (!finish_message(m)) {
        out.fail(m.error());
        return false;
    }
    out.write_bytes(m.bytes());
    return true;
}

void put_vec(NetWriter& w, const NetVec3& v) {
    w.write_float(v.x);
    w.write_float(v.y);
    w.write_float(v.z);
}
void put_quat(NetWriter& w, const NetQuat& q) {
    w.write_float(q.x);
    w.write_float(q.y);
    w.write_float(q.z);
    w.write_float(q.w);
}
NetVec3 get_vec(NetReader& r) {
    NetVec3 v;
    v.x = r.read_float();
    v.y = r.read_float();
    v.z = r.read_float();
    return v;
}
NetQuat get_quat(NetReader& r) {
    NetQuat q;
    q.x = r.read_float();
    q.y = r.read_float();
    q.z = r.read_float();
    q.w = r.read_float();
    return q;
}

void put_states(NetWriter& w, const std::vector<std::span<const uint8_t>>& states) {
    w.write_packed(uint32_t(states.size()));
    for (auto& s : states) {
        w.write_packed(uint32_t(s.size()));
        w.write_bytes(s);
    }
}

// A count of items that each take at least one byte cannot exceed the bytes left; checking
// this first keeps a hostile count from reserving memory.
uint32_t get_count(NetReader& r, const char* what) {
    uint32_t n = r.read_packed();
    if (r.ok() && n > r.remaining()) {
        r.fail(std::string(what) + " count " + std::to_string(n) + " is more than the " +
               std::to_string(r.remaining()) + " bytes left");
        return 0;
    }
    return n;
}

bool get_states(NetReader& r, std::vector<std::span<const uint8_t>>& states) {
    uint32_t n = get_count(r, "component");
    states.clear();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        uint32_t len = r.read_packed();
        states.push_back(r.read_bytes(len));
    }
    return r.ok();
}

}  // namespace

// ---------------------------------------------------------------- writers

bool write_hello(NetWriter& w, const HelloMsg& m) {
    return append(w, uint16_t(MsgType::Hello), [&](NetWriter& b) {
        b.write_u16(m.version);
        b.write_packed(uint32_t(m.classes.size()));
        for (auto& c : m.classes) {
            b.write_text(c.name);
            b.write_packed(c.channel);
            b.write_packed(uint32_t(c.messages.size()));
            for (auto& s : c.messages) {
                b.write_packed(s.hash);
                b.write_byte(s.kind);
            }
        }
    });
}

bool write_welcome(NetWriter& w, const WelcomeMsg& m) {
    return append(w, uint16_t(MsgType::Welcome), [&](NetWriter& b) { b.write_packed(m.connection); });
}

bool write_refuse(NetWriter& w, const RefuseMsg& m) {
    return append(w, uint16_t(MsgType::Refuse), [&](NetWriter& b) { b.write_text(m.reason); });
}

bool write_scene(NetWriter& w, const SceneMsg& m) {
    return append(w, uint16_t(MsgType::Scene), [&](NetWriter& b) { b.write_int32(m.build_index); });
}

bool write_empty(NetWriter& w, MsgType type) {
    return append(w, uint16_t(type), [](NetWriter&) {});
}

namespace {
void put_packed_position(NetWriter& b, const NetVec3& p, const Bounds& bounds);
NetVec3 get_packed_position(NetReader& r, const Bounds& bounds);
void put_full_rotation(NetWriter& b, const NetQuat& q);
NetQuat get_full_rotation(NetReader& r);

bool packable(const SpawnMsg& m, const Bounds& b) {
    auto in = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
    const NetQuat& q = m.rotation;
    float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return usable(b) && in(m.position.x, b.low.x, b.high.x) && in(m.position.y, b.low.y, b.high.y) &&
           in(m.position.z, b.low.z, b.high.z) && std::fabs(len2 - 1) < 1e-3f;
}
}  // namespace

bool write_spawn(NetWriter& w, const SpawnMsg& m, const Bounds& bounds) {
    return append(w, uint16_t(MsgType::Spawn), [&](NetWriter& b) {
        bool packed = packable(m, bounds);
        b.write_identity(m.object);
        b.write_text(m.template_name);
        b.write_byte(uint8_t((m.flags & ~kFlagPackedPose) | (packed ? kFlagPackedPose : 0)));
        if (packed) {
            put_packed_position(b, m.position, bounds);
            put_full_rotation(b, m.rotation);
        } else {
            put_vec(b, m.position);
            put_quat(b, m.rotation);
        }
        put_states(b, m.states);
    });
}

bool write_spawn_scene(NetWriter& w, const SpawnSceneMsg& m) {
    return append(w, uint16_t(MsgType::SpawnScene), [&](NetWriter& b) {
        b.write_identity(m.object);
        b.write_text(m.scene_key);
        b.write_byte(m.flags);
        put_states(b, m.states);
    });
}

bool write_destroy(NetWriter& w, const DestroyMsg& m) {
    return append(w, uint16_t(MsgType::Destroy), [&](NetWriter& b) { b.write_identity(m.object); });
}

bool write_state(NetWriter& w, const StateMsg& m) {
    return append(w, uint16_t(MsgType::State), [&](NetWriter& b) {
        b.write_identity(m.object);
        b.write_packed(uint32_t(m.entries.size()));
        for (auto& e : m.entries) {
            b.write_packed(e.component);
            b.write_packed(uint32_t(e.bytes.size()));
            b.write_bytes(e.bytes);
        }
    });
}

bool write_owner(NetWriter& w, const OwnerMsg& m) {
    return append(w, uint16_t(MsgType::Owner), [&](NetWriter& b) {
        b.write_identity(m.object);
        b.write_byte(m.flags);
    });
}

bool write_transform(NetWriter& w, const TransformMsg& m) {
    return append(w, uint16_t(MsgType::Transform), [&](NetWriter& b) {
        b.write_identity(m.object);
        put_vec(b, m.position);
        put_quat(b, m.rotation);
    });
}

namespace {
constexpr float kHalfSqrt2 = 0.70710678f;
constexpr float kTwoPi = 6.28318530718f;

uint16_t quantize(float v, float low, float high) {
    float t = (v - low) / (high - low);
    if (!(t > 0)) return 0;  // NaN too
    if (t >= 1) return 65535;
    return uint16_t(std::lround(t * 65535.0f));
}
float unquantize(uint16_t q, float low, float high) { return low + (high - low) * (float(q) / 65535.0f); }

void put_yaw(NetWriter& b, float yaw) {
    if (!std::isfinite(yaw)) yaw = 0;
    yaw = std::fmod(yaw, kTwoPi);
    if (yaw < 0) yaw += kTwoPi;
    b.write_u16(uint16_t(std::lround(yaw / kTwoPi * 65536.0f) & 0xFFFF));
}
float get_yaw(NetReader& r) { return float(r.read_u16()) / 65536.0f * kTwoPi; }

void put_full_rotation(NetWriter& b, const NetQuat& q) {
    float c[4] = {q.x, q.y, q.z, q.w};
    float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    if (!(len > 1e-6f) || !std::isfinite(len)) c[0] = c[1] = c[2] = 0, c[3] = len = 1;
    uint8_t big = 0;
    for (uint8_t i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[big])) big = i;
    float sign = c[big] < 0 ? -1.0f : 1.0f;  // q and -q are the same rotation
    b.write_byte(big);
    for (uint8_t i = 0; i < 4; ++i) {
        if (i == big) continue;
        float v = std::clamp(sign * c[i] / len / kHalfSqrt2, -1.0f, 1.0f);
        b.write_u16(uint16_t(int16_t(std::lround(v * 32767.0f))));
    }
}

void put_rotation(NetWriter& b, const TransformEntry& e) {
    const NetQuat& q = e.rotation;
    if (e.yaw_only) put_yaw(b, std::atan2(2 * (q.w * q.y + q.x * q.z), 1 - 2 * (q.x * q.x + q.y * q.y)));
    else put_full_rotation(b, q);
}

NetQuat get_full_rotation(NetReader& r) {
    uint8_t big = r.read_byte();
    if (big > 3) {
        r.fail("rotation component index " + std::to_string(big) + " is not 0 to 3");
        return {};
    }
    float c[4];
    float sum = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        if (i == big) continue;
        c[i] = float(int16_t(r.read_u16())) / 32767.0f * kHalfSqrt2;
        sum += c[i] * c[i];
    }
    c[big] = std::sqrt(std::max(0.0f, 1 - sum));
    return {c[0], c[1], c[2], c[3]};
}

NetQuat get_rotation(NetReader& r, bool yaw_only) {
    if (!yaw_only) return get_full_rotation(r);
    float yaw = get_yaw(r);
    return {0, std::sin(yaw / 2), 0, std::cos(yaw / 2)};
}

void put_packed_position(NetWriter& b, const NetVec3& p, const Bounds& bounds) {
    b.write_u16(quantize(p.x, bounds.low.x, bounds.high.x));
    b.write_u16(quantize(p.y, bounds.low.y, bounds.high.y));
    b.write_u16(quantize(p.z, bounds.low.z, bounds.high.z));
}
NetVec3 get_packed_position(NetReader& r, const Bounds& bounds) {
    NetVec3 p;
    p.x = unquantize(r.read_u16(), bounds.low.x, bounds.high.x);
    p.y = unquantize(r.read_u16(), bounds.low.y, bounds.high.y);
    p.z = unquantize(r.read_u16(), bounds.low.z, bounds.high.z);
    return p;
}
}  // namespace

bool usable(const Bounds& b) {
    auto ok = [](float lo, float hi) { return std::isfinite(lo) && std::isfinite(hi) && hi > lo; };
    return ok(b.low.x, b.high.x) && ok(b.low.y, b.high.y) && ok(b.low.z, b.high.z);
}

bool write_transforms(NetWriter& w, const TransformsMsg& m, const Bounds& bounds) {
    return append(w, uint16_t(MsgType::Transforms), [&](NetWriter& b) {
        b.write_byte(uint8_t(m.time_ms));
        b.write_byte(uint8_t(m.time_ms >> 8));
        b.write_byte(uint8_t(m.time_ms >> 16));
        b.write_byte(uint8_t(m.time_ms >> 24));
        b.write_packed(uint32_t(m.entries.size()));
        for (auto& e : m.entries) {
            b.write_packed(e.object << 2 | (e.has_aim ? 2u : 0u) | (e.yaw_only ? 1u : 0u));
            put_packed_position(b, e.position, bounds);
            put_rotation(b, e);
            if (e.has_aim) put_yaw(b, e.aim);
        }
    });
}

bool write_session(NetWriter& w, const SessionMsg& m) {
    return append(w, uint16_t(MsgType::Session), [&](NetWriter& b) {
        b.write_bytes(m.token);
        put_vec(b, m.bounds.low);
        put_vec(b, m.bounds.high);
    });
}

bool write_resume(NetWriter& w, const ResumeMsg& m) {
    return append(w, uint16_t(MsgType::Resume), [&](NetWriter& b) { b.write_bytes(m.token); });
}

// ---------------------------------------------------------------- readers

bool read_hello(NetReader& r, HelloMsg& m) {
    m.version = r.read_u16();
    uint32_t n = get_count(r, "class");
    m.classes.clear();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        ClassSignature c;
        c.name = r.read_text();
        c.channel = r.read_packed();
        uint32_t k = get_count(r, "message");
        for (uint32_t j = 0; j < k && r.ok(); ++j) {
            MessageSignature s;
            s.hash = r.read_packed();
            s.kind = r.read_byte();
            c.messages.push_back(s);
        }
        m.classes.push_back(std::move(c));
    }
    return r.finish();
}

bool read_welcome(NetReader& r, WelcomeMsg& m) {
    m.connection = r.read_packed();
    return r.finish();
}

bool read_refuse(NetReader& r, RefuseMsg& m) {
    m.reason = r.read_text();
    return r.finish();
}

bool read_scene(NetReader& r, SceneMsg& m) {
    m.build_index = r.read_int32();
    return r.finish();
}

bool read_spawn(NetReader& r, SpawnMsg& m, const Bounds& bounds) {
    m.object = r.read_identity();
    m.template_name = r.read_text();
    uint8_t flags = r.read_byte();
    if (flags & kFlagPackedPose) {
        m.position = get_packed_position(r, bounds);
        m.rotation = get_full_rotation(r);
    } else {
        m.position = get_vec(r);
        m.rotation = get_quat(r);
    }
    m.flags = flags & ~kFlagPackedPose;
    get_states(r, m.states);
    return r.finish();
}

bool read_spawn_scene(NetReader& r, SpawnSceneMsg& m) {
    m.object = r.read_identity();
    m.scene_key = r.read_text();
    m.flags = r.read_byte();
    get_states(r, m.states);
    return r.finish();
}

bool read_destroy(NetReader& r, DestroyMsg& m) {
    m.object = r.read_identity();
    return r.finish();
}

bool read_state(NetReader& r, StateMsg& m) {
    m.object = r.read_identity();
    uint32_t n = get_count(r, "state entry");
    m.entries.clear();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        StateEntry e;
        e.component = r.read_packed();
        uint32_t len = r.read_packed();
        e.bytes = r.read_bytes(len);
        m.entries.push_back(e);
    }
    return r.finish();
}

bool read_owner(NetReader& r, OwnerMsg& m) {
    m.object = r.read_identity();
    m.flags = r.read_byte();
    return r.finish();
}

bool read_transform(NetReader& r, TransformMsg& m) {
    m.object = r.read_identity();
    m.position = get_vec(r);
    m.rotation = get_quat(r);
    return r.finish();
}

bool read_transforms(NetReader& r, TransformsMsg& m, const Bounds& bounds) {
    m.time_ms = 0;
    for (int i = 0; i < 4; ++i) m.time_ms |= uint32_t(r.read_byte()) << (8 * i);
    // Each entry takes at least 9 bytes, so a count beyond what is left is a lie.
    uint32_t n = r.read_packed();
    if (r.ok() && n > r.remaining() / 9)
        r.fail("transform count " + std::to_string(n) + " is more than the message holds");
    m.entries.clear();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        TransformEntry e;
        uint32_t id_and_kind = r.read_packed();
        e.object = id_and_kind >> 2;
        e.yaw_only = (id_and_kind & 1) != 0;
        e.has_aim = (id_and_kind & 2) != 0;
        e.position = get_packed_position(r, bounds);
        e.rotation = get_rotation(r, e.yaw_only);
        if (e.has_aim) e.aim = get_yaw(r);
        m.entries.push_back(e);
    }
    return r.finish();
}

bool read_session(NetReader& r, SessionMsg& m) {
    auto t = r.read_bytes(m.token.size());
    if (t.size() == m.token.size()) std::copy(t.begin(), t.end(), m.token.begin());
    m.bounds.low = get_vec(r);
    m.bounds.high = get_vec(r);
    if (r.ok() && !usable(m.bounds)) r.fail("the map's bounds are not a box");
    return r.finish();
}

bool read_resume(NetReader& r, ResumeMsg& m) {
    auto t = r.read_bytes(m.token.size());
    if (t.size() == m.token.size()) std::copy(t.begin(), t.end(), m.token.begin());
    return r.finish();
}

// ---------------------------------------------------------------- class lists

static std::string hash_text(uint32_t h) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", h);
    return b;
}

static std::string kind_name(uint8_t k) {
    return k == kCommandMessage ? "command" : k == kClientCallMessage ? "client call" : "message";
}

std::string describe_class_difference(const std::vector<ClassSignature>& here, const std::vector<ClassSignature>& there,
                                      const char* here_name, const char* there_name) {
    auto find = [](const std::vector<ClassSignature>& list, const std::string& name) -> const ClassSignature* {
        for (auto& c : list)
            if (c.name == name) return &c;
        return nullptr;
    };
    auto label = [](const std::string& n) {
        return n.empty() ? std::string("(messages without a class)") : "\"" + n + "\"";
    };
    for (auto& c : there)
        if (!find(here, c.name))
            return std::string("the ") + there_name + " has the networked class " + label(c.name) + ", the " +
                   here_name + " does not";
    for (auto& c : here)
        if (!find(there, c.name))
            return std::string("the ") + here_name + " has the networked class " + label(c.name) + ", the " +
                   there_name + " does not";
    for (auto& c : here) {
        const ClassSignature* o = find(there, c.name);
        if (o->channel != c.channel)
            return "networked class " + label(c.name) + " uses channel " + std::to_string(c.channel) + " on the " +
                   here_name + " and " + std::to_string(o->channel) + " on the " + there_name;
        if (o->messages != c.messages) {
            for (auto& s : c.messages)
                if (std::find(o->messages.begin(), o->messages.end(), s) == o->messages.end())
                    return "networked class " + label(c.name) + " has the " + kind_name(s.kind) + " hash " +
                           hash_text(s.hash) + " on the " + here_name + " only";
            for (auto& s : o->messages)
                if (std::find(c.messages.begin(), c.messages.end(), s) == c.messages.end())
                    return "networked class " + label(c.name) + " has the " + kind_name(s.kind) + " hash " +
                           hash_text(s.hash) + " on the " + there_name + " only";
            return "networked class " + label(c.name) + " lists its messages differently";
        }
    }
    return {};
}

}  // namespace net
