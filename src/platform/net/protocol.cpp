/*
 * Writes and reads the byte layout of network messages, and explains how two sides' class lists
 * differ. A message starts with begin_message, takes its fields through the put functions and ends
 * with finish_message; reading starts with read_header and goes through the get function that
 * mirrors each put, field by field in the same order. Quantized positions travel without the
 * bounds they were measured in, so both sides must use the same bounds or objects decode to other
 * places. Failures are recorded in the writer or reader, which callers have to check before using
 * the result.
 */
#include "platform/net/protocol.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace net {

namespace {
// Each type number means one message: none is taken twice, nor by the game's own frames.
constexpr bool types_are_distinct() {
    // Seeded with the game's two types, then each layer message is compared with those before it;
    // the static_assert below turns a duplicate into a build error.
    std::array<uint16_t, LayerMessages::size + 2> seen{kClientCallMessage, kCommandMessage};
    size_t n = 2;
    bool distinct = true;
    LayerMessages::each([&]<class M>() {
        for (size_t i = 0; i < n; ++i) distinct = distinct && seen[i] != M::type;
        seen[n++] = M::type;
    });
    return distinct;
}
static_assert(types_are_distinct());
}  // namespace

const char* message_type_name(uint16_t type) {
    if (type == kClientCallMessage) return "client call";
    if (type == kCommandMessage) return "command";
    const char* name = "unknown";
    LayerMessages::each([&]<class M>() {
        if (type == M::type) name = M::name;
    });
    return name;
}

void begin_message(NetWriter& w, uint16_t type) {
    w.write_u16(0);
    w.write_u16(type);
}

void begin_call(NetWriter& w, uint16_t type, int32_t hash, uint32_t object) {
    begin_message(w, type);
    // The hash is signed but the packed encoding is not, so its bits are kept: -1 goes out as
    // 4294967295.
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
    // Checked before the cast below, which would turn a body of 65536 bytes into a length of 0.
    if (body > kMaxBodyBytes) {
        w.fail("message body of " + std::to_string(body) + " bytes is too long (at most 65535)");
        return false;
    }
    // The length sits at offset 0 of the writer, so a writer may hold only one message while it is
    // being finished; write() builds each in a writer of its own for this.
    w.patch_u16(0, uint16_t(body));
    return true;
}

bool read_header(NetReader& r, MessageHeader& h) {
    // Taken before anything is read, so the reader must hold exactly one message and stand at its
    // start.
    size_t total = r.remaining();
    h.length = r.read_u16();
    h.type = r.read_u16();
    // This has to come before the subtraction below, which would wrap around for fewer than four
    // bytes.
    if (r.failed()) return false;
    if (size_t(h.length) != total - kHeaderBytes) {
        r.fail("length field " + std::to_string(h.length) + " does not match the " +
               std::to_string(total - kHeaderBytes) + " bytes after the header");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- field encodings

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

// Checking this first keeps a hostile count from reserving memory.
uint32_t get_count(NetReader& r, const char* what) {
    uint32_t n = r.read_packed();
    // This relies on an item of the list taking at least one byte; a list whose items can be empty
    // on the wire would be refused wrongly.
    if (r.ok() && n > r.remaining()) {
        r.fail(std::string(what) + " count " + std::to_string(n) + " is more than the " +
               std::to_string(r.remaining()) + " bytes left");
        return 0;
    }
    return n;
}

bool usable(const Bounds& b) {
    // An axis with no extent fails as well, because quantize divides by high - low.
    auto ok = [](float lo, float hi) { return std::isfinite(lo) && std::isfinite(hi) && hi > lo; };
    return ok(b.low.x, b.high.x) && ok(b.low.y, b.high.y) && ok(b.low.z, b.high.z);
}

namespace {
constexpr float kHalfSqrt2 = 0.70710678f;
constexpr float kTwoPi = 6.28318530718f;

// v's place between low and high, 0 to `top`.
uint16_t quantize(float v, float low, float high, uint16_t top = 65535) {
    // Values outside the range end up at its nearer edge. Between -100 and 100, 50 is at 0.75 and
    // becomes 49151, which reads back as about 49.999.
    float t = (v - low) / (high - low);
    if (!(t > 0)) return 0;  // NaN too
    if (t >= 1) return top;
    return uint16_t(std::lround(t * float(top)));
}
float unquantize(uint16_t q, float low, float high) { return low + (high - low) * (float(q) / 65535.0f); }

void put_yaw(NetWriter& b, float yaw) {
    if (!std::isfinite(yaw)) yaw = 0;
    yaw = std::fmod(yaw, kTwoPi);
    // fmod keeps the sign of its argument, so a negative yaw is moved up into 0 to a full turn.
    if (yaw < 0) yaw += kTwoPi;
    // A yaw just under a full turn can round to 65536; the mask makes that 0, the same direction.
    // Half a turn is 32768.
    b.write_u16(uint16_t(std::lround(yaw / kTwoPi * 65536.0f) & 0xFFFF));
}
float get_yaw(NetReader& r) { return float(r.read_u16()) / 65536.0f * kTwoPi; }

// Sends the index of the largest component and the other three as 16-bit values, seven bytes in
// all. The largest can be left out because a unit quaternion's squares add up to 1.
void put_full_rotation(NetWriter& b, const NetQuat& q) {
    float c[4] = {q.x, q.y, q.z, q.w};
    float len = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    // A zero, NaN or infinite quaternion goes as no rotation, since it cannot be normalized.
    if (!(len > 1e-6f) || !std::isfinite(len)) c[0] = c[1] = c[2] = 0, c[3] = len = 1;
    uint8_t big = 0;
    for (uint8_t i = 1; i < 4; ++i)
        if (std::fabs(c[i]) > std::fabs(c[big])) big = i;
    // The reader takes the positive root for the missing component, so the whole quaternion is
    // negated when that one is negative.
    float sign = c[big] < 0 ? -1.0f : 1.0f;  // q and -q are the same rotation
    b.write_byte(big);
    for (uint8_t i = 0; i < 4; ++i) {
        if (i == big) continue;
        // No component but the largest can exceed the square root of one half, so dividing by it
        // uses the full 16 bits. A quarter turn about y has y and w equal: y is left out as the
        // first of the two, and w goes as 32767.
        float v = std::clamp(sign * c[i] / len / kHalfSqrt2, -1.0f, 1.0f);
        b.write_u16(uint16_t(int16_t(std::lround(v * 32767.0f))));
    }
}

void put_rotation(NetWriter& b, const TransformEntry& e) {
    const NetQuat& q = e.rotation;
    // The heading about y; any tilt about x or z is lost. For a pure yaw the arguments are the
    // sine and cosine of the angle, which get_rotation turns back into a quaternion.
    if (e.yaw_only) put_yaw(b, std::atan2(2 * (q.w * q.y + q.x * q.z), 1 - 2 * (q.x * q.x + q.y * q.y)));
    else put_full_rotation(b, q);
}

NetQuat get_full_rotation(NetReader& r) {
    uint8_t big = r.read_byte();
    // The index comes from the wire and is used to write into c below.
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
    // Three values near their maximum add up to about 1.5; without the max the root of a negative
    // number would give NaN.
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

// Whether packing keeps the pose: quantize would move a position outside the bounds to their edge,
// and a rotation that is not of unit length would come back normalized. NaN fails these
// comparisons, so such a pose goes as exact floats.
bool packable(const NetVec3& p, const NetQuat& q, const Bounds& b) {
    auto in = [](float v, float lo, float hi) { return v >= lo && v <= hi; };
    float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return usable(b) && in(p.x, b.low.x, b.high.x) && in(p.y, b.low.y, b.high.y) && in(p.z, b.low.z, b.high.z) &&
           std::fabs(len2 - 1) < 1e-3f;
}

// A turn about the vertical axis alone, to well within what a 16-bit yaw holds.
bool is_yaw(const NetQuat& q) { return std::fabs(q.x) < 1e-5f && std::fabs(q.z) < 1e-5f; }
}  // namespace

// Picks the smallest form that fits: 9 bytes with a yaw alone, 14 with a full rotation, else seven
// plain floats after the flags. The two packing bits are overwritten whatever the caller passed;
// the other flags travel unchanged.
void put_pose(NetWriter& w, uint8_t flags, const NetVec3& position, const NetQuat& rotation, const Bounds& bounds) {
    bool packed = packable(position, rotation, bounds);
    // Only a packed pose may be marked as a yaw, for get_pose looks at that bit only when the
    // packed one is set.
    bool yaw = packed && is_yaw(rotation);
    w.write_byte(uint8_t((flags & ~(kFlagPackedPose | kFlagYawPose)) | (packed ? kFlagPackedPose : 0) |
                         (yaw ? kFlagYawPose : 0)));
    if (yaw) {
        put_packed_position(w, position, bounds);
        put_rotation(w, TransformEntry{0, true, position, rotation});
    } else if (packed) {
        put_packed_position(w, position, bounds);
        put_full_rotation(w, rotation);
    } else {
        put_vec(w, position);
        put_quat(w, rotation);
    }
}

void get_pose(NetReader& r, uint8_t& flags, NetVec3& position, NetQuat& rotation, const Bounds& bounds) {
    uint8_t f = r.read_byte();
    if (f & kFlagPackedPose) {
        position = get_packed_position(r, bounds);
        rotation = get_rotation(r, (f & kFlagYawPose) != 0);
    } else {
        position = get_vec(r);
        rotation = get_quat(r);
    }
    // The packing bits are removed, so the caller gets back only the flags it deals in.
    flags = f & ~(kFlagPackedPose | kFlagYawPose);
}

namespace {
// A tank's height and yaw share three bytes: 12 bits each is a few centimetres of height
// within the map and a tenth of a degree, where most of a tick's bytes are these entries.
void put_height_and_yaw(NetWriter& w, float y, float low, float high, const NetQuat& q) {
    float yaw = std::atan2(2 * (q.w * q.y + q.x * q.z), 1 - 2 * (q.x * q.x + q.y * q.y));
    if (!std::isfinite(yaw)) yaw = 0;
    yaw = std::fmod(yaw, kTwoPi);
    if (yaw < 0) yaw += kTwoPi;
    // Height runs from 0 to 4095 with both ends included, while yaw is a circle of 4096 steps
    // whose last wraps to 0; get_height_and_yaw has to divide by the same two numbers.
    uint32_t h = quantize(y, low, high, 4095);
    uint32_t a = uint32_t(std::lround(yaw / kTwoPi * 4096.0f)) & 0xFFF;
    // Height takes the low 12 bits, yaw the high 12, lowest byte first: height 0x123 and yaw 0x456
    // make 0x456123, sent as 23 61 45.
    uint32_t v = h | a << 12;
    for (int i = 0; i < 3; ++i) w.write_byte(uint8_t(v >> (8 * i)));
}
void get_height_and_yaw(NetReader& r, float& y, float low, float high, NetQuat& q) {
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) v |= uint32_t(r.read_byte()) << (8 * i);
    y = low + (high - low) * (float(v & 0xFFF) / 4095.0f);
    float yaw = float(v >> 12) / 4096.0f * kTwoPi;
    q = {0, std::sin(yaw / 2), 0, std::cos(yaw / 2)};
}
}  // namespace

void put_transforms(NetWriter& w, const std::vector<TransformEntry>& entries, const Bounds& bounds) {
    w.write_packed(uint32_t(entries.size()));
    for (auto& e : entries) {
        // The two kind bits share the packed number with the object id, which leaves the id 30
        // bits. Object 5 with an aim and a full rotation goes as 5 * 4 + 2 = 22.
        w.write_packed(e.object << 2 | (e.has_aim ? 2u : 0u) | (e.yaw_only ? 1u : 0u));
        // Unlike put_pose there is no exact form to fall back on, so a position outside the bounds
        // arrives at their edge. A yaw entry sends x and z first and height last, together with
        // the yaw.
        if (e.yaw_only) {
            w.write_u16(quantize(e.position.x, bounds.low.x, bounds.high.x));
            w.write_u16(quantize(e.position.z, bounds.low.z, bounds.high.z));
            put_height_and_yaw(w, e.position.y, bounds.low.y, bounds.high.y, e.rotation);
        } else {
            put_packed_position(w, e.position, bounds);
            put_full_rotation(w, e.rotation);
        }
        if (e.has_aim) put_yaw(w, e.aim);
    }
}

void get_transforms(NetReader& r, std::vector<TransformEntry>& entries, const Bounds& bounds) {
    // Each entry takes at least 8 bytes, so a count beyond what is left is a lie.
    uint32_t n = r.read_packed();
    // The smallest entry is a yaw one: 1 byte of id, 2 each for x and z, and 3 for height and yaw.
    // After a failure here the loop does not run, and the list stays empty.
    if (r.ok() && n > r.remaining() / 8)
        r.fail("transform count " + std::to_string(n) + " is more than the message holds");
    entries.clear();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
        TransformEntry e;
        uint32_t id_and_kind = r.read_packed();
        e.object = id_and_kind >> 2;
        e.yaw_only = (id_and_kind & 1) != 0;
        e.has_aim = (id_and_kind & 2) != 0;
        if (e.yaw_only) {
            e.position.x = unquantize(r.read_u16(), bounds.low.x, bounds.high.x);
            e.position.z = unquantize(r.read_u16(), bounds.low.z, bounds.high.z);
            get_height_and_yaw(r, e.position.y, bounds.low.y, bounds.high.y, e.rotation);
        } else {
            e.position = get_packed_position(r, bounds);
            e.rotation = get_full_rotation(r);
        }
        if (e.has_aim) e.aim = get_yaw(r);
        // An entry during which the reader failed is still appended, so the list means something
        // only once the reader has been checked.
        entries.push_back(e);
    }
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
    // Missing classes are reported first, in both directions, so that the lookup in the loop
    // further down finds a match for each name and o is not null there.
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
        // The lists are compared in order, and the searches below name an entry that one side
        // lacks.
        if (o->messages != c.messages) {
            for (auto& s : c.messages)
                if (std::find(o->messages.begin(), o->messages.end(), s) == o->messages.end())
                    return "networked class " + label(c.name) + " has the " + kind_name(s.kind) + " hash " +
                           hash_text(s.hash) + " on the " + here_name + " only";
            for (auto& s : o->messages)
                if (std::find(c.messages.begin(), c.messages.end(), s) == c.messages.end())
                    return "networked class " + label(c.name) + " has the " + kind_name(s.kind) + " hash " +
                           hash_text(s.hash) + " on the " + there_name + " only";
            // Reached when neither side lacks an entry: the order differs, or one is repeated.
            return "networked class " + label(c.name) + " lists its messages differently";
        }
    }
    return {};
}

}  // namespace net
