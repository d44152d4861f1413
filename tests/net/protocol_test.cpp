// Frames and the layer's own messages: length field, packet splitting, exact reading.
#include "platform/net/protocol.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace net;

// Prints a float without trailing zeros, to keep expected strings readable: to_string gives six
// decimals, the zeros at the end go, then a bare dot. 0.5 stays "0.5", 3 becomes "3", and 500
// keeps its own zeros because the dot stops the stripping.
std::string fmt_num(float f) {
    std::string s = std::to_string(f);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

TEST(Protocol, FinishFillsTheLengthOfTheBodyAndRefusesTooLong) {
    NetWriter w;
    // Length 7 and type 2 come first, two bytes each with the low byte in front. The body is the
    // hash as FB and four bytes, then object 3 and the argument 10 in one byte each: 5 + 1 + 1.
    begin_call(w, kClientCallMessage, int32_t(0x602AAD4Du), 3);
    w.write_int32(10);
    ASSERT_TRUE(finish_message(w));
    EXPECT_EQ(to_hex(w.bytes()), "07 00 02 00 FB 4D AD 2A 60 03 0A");

    // The length field has two bytes, so 65535 is the largest body. finish_message measures again
    // on each call, so the same writer can pass once and fail after one more byte.
    NetWriter big;
    begin_message(big, kCommandMessage);
    big.write_bytes(std::vector<uint8_t>(65535, 0));
    EXPECT_TRUE(finish_message(big));  // exactly the largest body
    EXPECT_EQ(to_hex(std::span(big.bytes()).first(4)), "FF FF 05 00");
    big.write_byte(0);
    EXPECT_FALSE(finish_message(big));
    EXPECT_NE(big.error().find("too long"), std::string::npos);

    NetWriter bad_text;
    begin_message(bad_text, kCommandMessage);
    // 40000 bytes would fit a body, so this refusal comes from the limit on a text, not from the
    // message length.
    bad_text.write_text(std::string(40000, 'x'));
    EXPECT_FALSE(finish_message(bad_text));  // a refused text leaves the message unfinished
}

TEST(Protocol, PacketsSplitIntoWholeMessagesOrStopWithTheReason) {
    std::vector<uint8_t> two;
    // Splitting goes by length alone: the first message carries a body byte although its type,
    // 0x18, is the ready message, which has none.
    net::from_hex("01 00 18 00 AA 00 00 18 00", two);
    std::vector<std::string> seen;
    std::string err;
    EXPECT_TRUE(for_each_message(
        two, [&](std::span<const uint8_t> m) { seen.push_back(to_hex(m)); }, &err));
    EXPECT_EQ(seen, (std::vector<std::string>{"01 00 18 00 AA", "00 00 18 00"}));

    // `whole` counts the messages handed on before the fault. In the last case an empty message
    // comes through before the length FF FF fails, so a caller may already have acted on earlier
    // messages when false comes back.
    struct Case {
        const char* hex;
        size_t whole;
        const char* why;
    } cases[] = {
        {"01 00 18", 0, "inside a message header"},
        {"05 00 18 00 AA", 0, "runs past the end"},
        {"00 00 18 00 FF FF 18 00 00", 1, "runs past the end"},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> b;
        net::from_hex(c.hex, b);
        size_t n = 0;
        // The string is shared by the cases; left uncleared, the second case's reason could
        // satisfy the third, which expects the same words.
        err.clear();
        EXPECT_FALSE(for_each_message(
            b, [&](std::span<const uint8_t>) { ++n; }, &err))
            << c.hex;
        EXPECT_EQ(n, c.whole) << c.hex;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
}

TEST(Protocol, HeaderLengthMustMatchTheMessage) {
    std::vector<uint8_t> b;
    net::from_hex("02 00 05 00 01", b);
    NetReader r(b);
    MessageHeader h;
    EXPECT_FALSE(read_header(r, h));
    EXPECT_NE(r.error().find("does not match"), std::string::npos);
}

// Every layer message, written, then read back; every cut-short copy and every copy with a
// byte too many must be refused without reading out of bounds.
std::string dump(const std::vector<std::span<const uint8_t>>& states) {
    std::string s;
    for (auto& st : states) s += "[" + to_hex(st) + "]";
    return s;
}
std::string dump(const NetVec3& v) { return fmt_num(v.x) + "," + fmt_num(v.y) + "," + fmt_num(v.z); }

TEST(Protocol, LayerMessagesReadBackExactlyAndRefuseCutOrLongCopies) {
    // The messages hold states as spans, so these vectors must outlive the writes. The empty one
    // must arrive as a state of length 0, not vanish.
    std::vector<uint8_t> state_a = {1, 2, 3}, state_b = {};
    struct Case {
        const char* name;
        std::function<bool(NetWriter&)> write;
        std::function<bool(NetReader&, std::string&)> read;  // fills a dump of the fields
        const char* expected;
        const char* bytes;  // the whole message as it goes on the wire
    };
    Case cases[] = {
        {"hello",
         [](NetWriter& w) {
             // The version goes as 02 00, then the class count. Each class is a name after its
             // two-byte length, a channel, a message count, and a packed hash and kind per
             // message. Zed shows a class without messages.
             return write(
                 w, HelloMsg{kProtocolVersion, {{"Player", 0, {{0x1A432A2D, 2}, {0xC5AFE51C, 5}}}, {"Zed", 3, {}}}});
         },
         [](NetReader& r, std::string& d) {
             HelloMsg m;
             bool ok = read(r, m);
             d = std::to_string(m.version);
             for (auto& c : m.classes) {
                 d += " " + c.name + "/" + std::to_string(c.channel);
                 for (auto& s : c.messages) d += ":" + std::to_string(s.hash) + "=" + std::to_string(s.kind);
             }
             return ok;
         },
         "2 Player/0:440609325=2:3316639004=5 Zed/3",
         "20 00 14 00 02 00 02 06 00 50 6C 61 79 65 72 00 02 FB 2D 2A 43 1A 02 FB 1C E5 AF C5 05 03 00 5A 65 64 03 00"},
        {"welcome", [](NetWriter& w) { return write(w, WelcomeMsg{7}); },
         [](NetReader& r, std::string& d) {
             WelcomeMsg m;
             bool ok = read(r, m);
             d = std::to_string(m.connection);
             return ok;
         },
         "7",
         "01 00 15 00 07"},
        {"refuse", [](NetWriter& w) { return write(w, RefuseMsg{"no"}); },
         [](NetReader& r, std::string& d) {
             RefuseMsg m;
             bool ok = read(r, m);
             d = m.reason;
             return ok;
         },
         "no",
         "04 00 16 00 02 00 6E 6F"},
        {"scene", [](NetWriter& w) { return write(w, SceneMsg{-1}); },
         [](NetReader& r, std::string& d) {
             // A negative index is sent as its unsigned 32-bit pattern, so -1 takes five bytes: FB
             // and four FF.
             SceneMsg m;
             bool ok = read(r, m);
             d = std::to_string(m.build_index);
             return ok;
         },
         "-1",
         "05 00 17 00 FB FF FF FF FF"},
        {"ready", [](NetWriter& w) { return write(w, ReadyMsg{}); },
         [](NetReader& r, std::string&) {
             // An empty body cannot be cut, so for this message and the next only the copy with a
             // byte too many tests the reader. read must run even without fields, because it
             // refuses that byte.
             ReadyMsg m;
             return read(r, m);
         },
         "", "00 00 18 00"},
        {"add player", [](NetWriter& w) { return write(w, AddPlayerMsg{}); },
         [](NetReader& r, std::string&) {
             AddPlayerMsg m;
             return read(r, m);
         },
         "", "00 00 19 00"},
        {"spawn",
         [&](NetWriter& w) {
             // The rotation's squared length is 0.5, not 1, and the pose goes as seven plain
             // floats, 28 bytes, coming back unchanged. Flags 1 and 2 make the 03; object 300 is
             // F1 3C, that is 240 + 60.
             return write(
                 w,
                 SpawnMsg{300, "Tank", {1, 2, 3}, {0, 0.5f, 0, 0.5f}, kFlagLocalPlayer | kFlagAuthority, {state_a, state_b}});
         },
         [](NetReader& r, std::string& d) {
             SpawnMsg m;
             bool ok = read(r, m);
             d = std::to_string(m.object) + " " + m.template_name + " " + dump(m.position) + " " +
                 fmt_num(m.rotation.y) + "," + fmt_num(m.rotation.w) + " " + std::to_string(m.flags) + " " +
                 dump(m.states);
             return ok;
         },
         "300 Tank 1,2,3 0.5,0.5 3 [01 02 03][]",
         // A template the session's table does not hold goes by name, after a 0.
         "2C 00 1A 00 F1 3C 00 04 00 54 61 6E 6B 03 00 00 80 3F 00 00 00 40 00 00 40 40 00 00 00 00 00 00 00 3F 00 00 00 00 00 00 00 3F 02 03 01 02 03 00"},
        {"spawn, its pose packed",
         [&](NetWriter& w) {
             // Inside the map, turned about the vertical axis only: the pose goes as a tank's
             // transform, 9 bytes; the template by its place in the session's table.
             float h = 0.70710678f;
             // Each coordinate is a 16-bit fraction of the bounds: x = 1 between -128 and 128
             // gives 129 / 256 * 65535, about 33023 or 0x80FF, sent as FF 80. A quarter turn is
             // 0x4000. The 0C in the flags byte marks a packed pose with yaw only; the reader
             // takes it out again, so the dump shows flags 0.
             return write(w, SpawnMsg{301, {}, {1, 2, 3}, {0, h, 0, h}, 0, {state_a}, 2}, Bounds{});
         },
         [](NetReader& r, std::string& d) {
             SpawnMsg m;
             // Measured first, since reading uses the bytes up. read then needs the bounds the
             // writer had, because the wire holds only fractions of them.
             size_t size = r.remaining();
             bool ok = read(r, m, Bounds{});
             auto q = [](float v) { return fmt_num(std::round(v * 100) / 100); };
             d = std::to_string(size) + " " + std::to_string(m.template_index) + " " + q(m.position.x) + "," +
                 q(m.position.y) + "," + q(m.position.z) + " " + q(m.rotation.y) + "," + q(m.rotation.w) + " " +
                 std::to_string(m.flags) + " " + dump(m.states);
             return ok;
         },
         "17 2 1,2,3 0.71,0.71 0 [01 02 03]",
         "11 00 1A 00 F1 3D 02 0C FF 80 00 44 FF 82 00 40 01 03 01 02 03"},
        {"spawn, a full rotation packed",
         [&](NetWriter& w) {
             // A quarter turn about x: the largest component's index and three 16-bit.
             float h = 0.70710678f;
             // x and w tie at 0.707, and x, index 0, is left out; y, z and w follow, w as 0x7FFF.
             // The reader gets x back from the unit length, the root of 1 - 0.5. No component but
             // the largest can exceed 0.707 in size, so the 16 bits need to reach no further.
             return write(w, SpawnMsg{301, {}, {1, 2, 3}, {h, 0, 0, h}, 0, {state_a}, 1}, Bounds{});
         },
         [](NetReader& r, std::string& d) {
             SpawnMsg m;
             size_t size = r.remaining();
             bool ok = read(r, m, Bounds{});
             auto q = [](float v) { return fmt_num(std::round(v * 100) / 100); };
             d = std::to_string(size) + " " + q(m.rotation.x) + "," + q(m.rotation.w) + " " + std::to_string(m.flags);
             return ok;
         },
         "22 0.71,0.71 0",
         "16 00 1A 00 F1 3D 01 04 FF 80 00 44 FF 82 00 00 00 00 00 FF 7F 01 03 01 02 03"},
        {"spawn scene object",
         [&](NetWriter& w) {
             return write(w, SpawnSceneMsg{2, "/Manager#0", 0, {state_a}});
         },
         [](NetReader& r, std::string& d) {
             SpawnSceneMsg m;
             bool ok = read(r, m);
             d = std::to_string(m.object) + " " + m.scene_key + " " + std::to_string(m.flags) + " " + dump(m.states);
             return ok;
         },
         "2 /Manager#0 0 [01 02 03]",
         "13 00 1B 00 02 0A 00 2F 4D 61 6E 61 67 65 72 23 30 00 01 03 01 02 03"},
        {"destroy", [](NetWriter& w) { return write(w, DestroyMsg{70000}); },
         [](NetReader& r, std::string& d) {
             // 70000 is 0x011170. The lead byte FA says that three bytes follow, low byte first:
             // 70 11 01.
             DestroyMsg m;
             bool ok = read(r, m);
             d = std::to_string(m.object);
             return ok;
         },
         "70000",
         "04 00 1C 00 FA 70 11 01"},
        {"state",
         [&](NetWriter& w) {
             // Each entry carries its component index, so component 1 can be left out between 0
             // and 2, and an entry of length 0 still counts.
             return write(w, StateMsg{4, {{0, state_a}, {2, state_b}}});
         },
         [](NetReader& r, std::string& d) {
             StateMsg m;
             bool ok = read(r, m);
             d = std::to_string(m.object);
             for (auto& e : m.entries) d += " " + std::to_string(e.component) + "[" + to_hex(e.bytes) + "]";
             return ok;
         },
         "4 0[01 02 03] 2[]",
         "09 00 1D 00 04 02 00 03 01 02 03 02 00"},
        {"owner",
         [](NetWriter& w) {
             return write(w, OwnerMsg{9, kFlagAuthority});
         },
         [](NetReader& r, std::string& d) {
             OwnerMsg m;
             bool ok = read(r, m);
             d = std::to_string(m.object) + " " + std::to_string(m.flags);
             return ok;
         },
         "9 2",
         "02 00 1E 00 09 02"},
        {"transform",
         [](NetWriter& w) {
             // A respawn inside the map: packed as a spawn's pose, 9 bytes.
             return write(w, TransformMsg{5, {1, 0, -1}, {0, 0, 0, 1}});
         },
         [](NetReader& r, std::string& d) {
             TransformMsg m;
             bool ok = read(r, m);
             auto q = [](float v) { return fmt_num(std::round(v * 100) / 100); };
             d = std::to_string(m.object) + " " + q(m.position.x) + "," + q(m.position.y) + "," + q(m.position.z) +
                 " " + fmt_num(m.rotation.w);
             return ok;
         },
         "5 1,0,-1 1",
         "0A 00 1F 00 05 0C FF 80 00 40 00 7F 00 00"},
        {"transform, outside the map",
         [](NetWriter& w) {
             // -500 lies below the lower bound of -128, and this message must not move it to the
             // edge. The flags byte is 00 and seven floats follow, 30 bytes in all; the batch of
             // transforms below clamps instead.
             return write(w, TransformMsg{5, {1, 0, -500}, {0, 0, 0, 1}});
         },
         [](NetReader& r, std::string& d) {
             TransformMsg m;
             bool ok = read(r, m);
             d = std::to_string(m.object) + " " + dump(m.position) + " " + fmt_num(m.rotation.w);
             return ok;
         },
         "5 1,0,-500 1",
         "1E 00 1F 00 05 00 00 00 80 3F 00 00 00 00 00 00 FA C3 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F"},
        {"transforms",
         [](NetWriter& w) {
             // A yaw of a quarter turn, and a full rotation about x by a quarter turn; of the
             // time, its low 16 bits (123456 ms is 57920 past a wrap).
             float h = 0.70710678f;
             // The id and two flag bits share a number: 7 * 4 + 1 for yaw only is 1D, and 300 * 4
             // is 1200, F4 C0. The yaw entry then has x and z in 16 bits each, and height and yaw
             // in 12 each: 00 04 40 is 0x400400, the height 0x400 in the low half and the yaw
             // 0x400 in the high.
             return write(
                 w, TransformsMsg{123456, {{7, true, {0, 0, 0}, {0, h, 0, h}}, {300, false, {-128, 96, 500}, {h, 0, 0, h}}}},
                 Bounds{});
         },
         [](NetReader& r, std::string& d) {
             TransformsMsg m;
             bool ok = read(r, m, Bounds{});
             d = std::to_string(m.time_ms);
             for (auto& e : m.entries) {
                 // Quantized: the position to 4 mm (a yaw entry's height to 3 cm), the rotation
                 // to a thousandth.
                 auto q = [](float v, float step) { return fmt_num(std::round(v / step) * step); };
                 // Height 0 lies 32 / 128 of the way from -32 to 96. In 12 bits that is 1023.75 of
                 // 4095, sent as 1024 and read back as 0.0078, hence the 0.01 in the expected
                 // text.
                 d += " " + std::to_string(e.object) + (e.yaw_only ? "y " : "r ") + q(e.position.x, 0.01f) + "," +
                      q(e.position.y, 0.01f) + "," + q(e.position.z, 0.01f) + " " + q(e.rotation.x, 0.001f) + "," +
                      q(e.rotation.y, 0.001f) + "," + q(e.rotation.z, 0.001f) + "," + q(e.rotation.w, 0.001f);
             }
             return ok;
         },
         // 500 lies outside the bounds: written at the edge.
         "57920 7y 0,0.01,0 0,0.707,0,0.707 300r -128,96,128 0.707,0,0,0.707",
         "1A 00 20 00 40 E2 02 1D 00 80 00 80 00 04 40 F4 C0 00 00 FF FF FF FF 00 00 00 00 00 FF 7F"},
        {"transforms with an aim",
         [](NetWriter& w) {
             // A tank a quarter turn round, its turret half a turn against it.
             float h = 0.70710678f;
             // An aim sets the second flag bit, 12 * 4 + 2 + 1 = 51 or 0x33, and adds two bytes at
             // the end, half a turn being 0x8000.
             return write(w, TransformsMsg{9, {{12, true, {5, 1, -5}, {0, h, 0, h}, true, 3.14159265f}}}, Bounds{});
         },
         [](NetReader& r, std::string& d) {
             TransformsMsg m;
             bool ok = read(r, m, Bounds{});
             // This dump appends to d, so it is right only for the first read, into an empty
             // string; the refused copies below add to it unchecked.
             for (auto& e : m.entries)
                 d += std::to_string(e.object) + (e.has_aim ? " aim " : " ") + fmt_num(std::round(e.aim * 1000) / 1000);
             return ok;
         },
         "12 aim 3.142",
         "0D 00 20 00 09 00 01 33 FF 84 00 7B 20 04 40 00 80"},
        {"session",
         [](NetWriter& w) {
             SessionMsg m;
             // The bytes run 00, 11, 22 up to FF, all different, so a swapped or shifted one
             // shows. The token has a fixed size and goes without a length before it.
             for (size_t i = 0; i < m.token.size(); ++i) m.token[i] = uint8_t(i * 17);
             m.bounds = {{-50, -5, -60}, {50, 20, 60}};
             m.templates = {"Shell", "Tank"};
             return write(w, m);
         },
         [](NetReader& r, std::string& d) {
             SessionMsg m;
             bool ok = read(r, m);
             d = to_hex(m.token) + " " + dump(m.bounds.low) + " " + dump(m.bounds.high);
             for (auto& t : m.templates) d += " " + t;
             return ok;
         },
         "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF -50,-5,-60 50,20,60 Shell Tank",
         "36 00 21 00 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00 00 48 C2 00 00 A0 C0 00 00 70 C2 00 00 48 42 00 00 A0 41 00 00 70 42 02 05 00 53 68 65 6C 6C 04 00 54 61 6E 6B"},
        {"resume",
         [](NetWriter& w) {
             ResumeMsg m;
             m.token.fill(0xAB);
             return write(w, m);
         },
         [](NetReader& r, std::string& d) {
             ResumeMsg m;
             bool ok = read(r, m);
             d = to_hex(m.token);
             return ok;
         },
         "AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB",
         "10 00 22 00 AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetWriter w;
        ASSERT_TRUE(c.write(w));
        // Comparing the bytes as well as the values read back catches a change made to writer and
        // reader alike, which a round trip alone would pass.
        EXPECT_EQ(to_hex(w.bytes()), c.bytes);
        NetReader hr(w.bytes());
        MessageHeader h;
        ASSERT_TRUE(read_header(hr, h));
        NetReader r(w.bytes(), kHeaderBytes);
        std::string d;
        EXPECT_TRUE(c.read(r, d)) << r.error();
        EXPECT_EQ(d, c.expected);

        const auto& full = w.bytes();
        // Starts at an empty body and ends one byte short of the whole. The header keeps the old
        // length, so the body's reader must notice the end by itself. Each cut has its own vector,
        // so a read past it leaves the buffer.
        for (size_t cut = kHeaderBytes; cut < full.size(); ++cut) {
            std::vector<uint8_t> shorter(full.begin(), full.begin() + long(cut));
            NetReader sr(shorter, kHeaderBytes);
            EXPECT_FALSE(c.read(sr, d)) << "cut at " << cut;
        }
        std::vector<uint8_t> longer = full;
        // The message before this byte is complete, so only the check for leftovers can refuse it;
        // the reason is compared to make sure of that.
        longer.push_back(0);
        NetReader lr(longer, kHeaderBytes);
        EXPECT_FALSE(c.read(lr, d));
        EXPECT_NE(lr.error().find("unexpected bytes"), std::string::npos) << lr.error();
    }
}

TEST(Protocol, HostileCountsAreRefusedBeforeAnythingIsReserved) {
    // A hello that claims four billion classes in a few bytes.
    std::vector<uint8_t> b;
    // FB and four FF bytes claim 4294967295 classes with one byte left, while even a nameless
    // class takes four: two for the name's length, a channel and a message count. The bytes start
    // at the version, with no header to skip.
    net::from_hex("01 00 FB FF FF FF FF 00", b);
    NetReader r(b);
    HelloMsg m;
    EXPECT_FALSE(read(r, m));
    EXPECT_NE(r.error().find("count"), std::string::npos);
    EXPECT_TRUE(m.classes.empty());
}

TEST(Protocol, ClassDifferencesAreNamed) {
    // Kind 5 is a command and 2 a client call. In the last case below hash 2 exists on both sides
    // but with different kinds, which counts as a different message and not as a match.
    std::vector<ClassSignature> base = {{"Player", 0, {{1, 5}, {2, 2}}}, {"PlayerSetup", 0, {{3, 5}}}};
    struct Case {
        std::vector<ClassSignature> client;
        const char* says;
    } cases[] = {
        {base, ""},
        {{base[0]}, "the server has the networked class \"PlayerSetup\", the client does not"},
        {{base[0], base[1], {"Intruder", 0, {}}},
         "the client has the networked class \"Intruder\", the server does not"},
        {{{"Player", 1, {{1, 5}, {2, 2}}}, base[1]}, "uses channel 0 on the server and 1 on the client"},
        {{{"Player", 0, {{1, 5}}}, base[1]}, "has the client call hash 00000002 on the server only"},
        {{{"Player", 0, {{1, 5}, {2, 5}}}, base[1]}, "on the server only"},
    };
    for (auto& c : cases) {
        std::string d = describe_class_difference(base, c.client, "server", "client");
        // find("") succeeds on any string, so equal lists need a check of their own.
        if (std::string(c.says).empty()) {
            EXPECT_EQ(d, "");
        } else {
            EXPECT_NE(d.find(c.says), std::string::npos) << d;
        }
    }
}

// Each side takes only the messages its peer may send, read by the message's own reader.
TEST(Protocol, MessagesRouteToTheirHandlerOnlyFromTheSideThatSendsThem) {
    // The cut and the overlong destroy carry lengths that fit their bytes, 3 and 2, so read_header
    // passes and the fault shows in route. The unknown type 0x63 gets the same answer as a known
    // one from the wrong side.
    struct Case {
        const char* hex;
        Sender from;
        Routed routed;
        const char* handled;  // the name of the message handed on, or ""
    } cases[] = {
        {"00 00 18 00", Sender::Client, Routed::Handled, "ready"},
        {"00 00 18 00", Sender::Server, Routed::NotFromThatSide, ""},
        {"01 00 15 00 07", Sender::Server, Routed::Handled, "welcome"},
        {"01 00 15 00 07", Sender::Client, Routed::NotFromThatSide, ""},
        {"04 00 1C 00 FA 70 11 01", Sender::Server, Routed::Handled, "destroy"},
        {"03 00 1C 00 FA 70 11", Sender::Server, Routed::Unreadable, ""},  // cut short
        {"02 00 1C 00 05 00", Sender::Server, Routed::Unreadable, ""},     // a byte too many
        // The one exact transform goes both ways.
        {"0A 00 1F 00 05 0C FF 80 00 40 00 7F 00 00", Sender::Client, Routed::Handled, "transform"},
        {"0A 00 1F 00 05 0C FF 80 00 40 00 7F 00 00", Sender::Server, Routed::Handled, "transform"},
        {"00 00 63 00", Sender::Client, Routed::NotFromThatSide, ""},  // no message of ours
        {"00 00 63 00", Sender::Server, Routed::NotFromThatSide, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.hex);
        std::vector<uint8_t> b;
        ASSERT_TRUE(from_hex(c.hex, b));
        NetReader hr(b);
        MessageHeader h;
        ASSERT_TRUE(read_header(hr, h));
        NetReader r(b, kHeaderBytes);
        std::string handled;
        // One generic handler takes whichever message type route reads. The name is set only when
        // it is called, so an empty one proves that nothing was handed on.
        auto handle = [&]<class M>(const M&) { handled = M::name; };
        Routed routed = c.from == Sender::Client ? route<Sender::Client>(h.type, r, Bounds{}, handle)
                                                 : route<Sender::Server>(h.type, r, Bounds{}, handle);
        EXPECT_EQ(routed, c.routed);
        EXPECT_EQ(handled, c.handled);
        // A message from the wrong side must leave the reader without an error; only a body that
        // was read and found wrong marks it failed.
        EXPECT_EQ(r.failed(), routed == Routed::Unreadable) << r.error();
    }
}

}  // namespace
