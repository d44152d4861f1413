/*
 * Builds a run-time table from the compile-time message declarations and uses it to write, read
 * and print frames. encode checks the given arguments against a row and writes them in its order;
 * decode finds the row by the hash in the frame and reads the arguments that row lists. describe
 * turns a decoded message into one line of text, with float_text and quoted formatting the values.
 */
#include "online/combat/message_catalogue.h"

#include <charconv>
#include <cstdio>
#include <tuple>
#include <type_traits>
#include <utility>

#include "online/combat/messages.h"
#include "platform/net/protocol.h"

namespace combat {

namespace {
template <class T>
constexpr ArgType arg_type() {
    if constexpr (std::is_same_v<T, int32_t>) return ArgType::Int32;
    else if constexpr (std::is_same_v<T, float>) return ArgType::Float;
    else {
        // A declaration with another argument type stops the build here, so the switches over
        // ArgType need no fallback.
        static_assert(std::is_same_v<T, std::string>, "the message table knows integers, floats and texts");
        return ArgType::Text;
    }
}

template <class M>
std::vector<ArgInfo> args_of() {
    // The index sequence expands to one entry per argument, pairing each name with the type at the
    // same place in the Args tuple, which keeps wire order.
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return std::vector<ArgInfo>{{M::arg_names[I], arg_type<std::tuple_element_t<I, typename M::Args>>()}...};
    }
    (std::make_index_sequence<M::arg_count>{});
}
}  // namespace

// One row per declared message, class by class in the table's order.
const std::vector<MessageInfo>& messages() {
    // Built on the first call and unchanged afterwards, so the row pointers returned by the find
    // functions, and kept in DecodedMessage::info, stay valid.
    static const std::vector<MessageInfo> table = [] {
        std::vector<MessageInfo> rows;
        wire::each_class([&]<class W>() {
            W::Messages::each([&]<class M>() { rows.push_back({W::name, M::name, M::kind, M::hash, args_of<M>()}); });
        });
        return rows;
    }();
    return table;
}

const MessageInfo* find_message(std::string_view class_dot_message) {
    for (auto& m : messages())
        if (m.full_name() == class_dot_message) return &m;
    return nullptr;
}

const MessageInfo* find_message_by_hash(uint32_t hash) {
    // Rows hold the hash signed while frames carry it unsigned; the cast compares the same 32
    // bits, so -1 matches FFFFFFFF.
    for (auto& m : messages())
        if (static_cast<uint32_t>(m.hash) == hash) return &m;
    return nullptr;
}

bool encode(const MessageInfo& m, uint32_t object, const std::vector<ArgValue>& args, NetWriter& out) {
    if (args.size() != m.args.size()) {
        out.fail(m.full_name() + " takes " + std::to_string(m.args.size()) + " argument(s), not " +
                 std::to_string(args.size()));
        return false;
    }
    // The frame is built in a writer of its own and appended only when complete, so a wrong
    // argument or a failed finish puts an error in out but no partial frame.
    NetWriter w;
    net::begin_call(w, m.kind, m.hash, object);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].type != m.args[i].type) {
            out.fail(std::string("argument ") + m.args[i].name + " has the wrong type");
            return false;
        }
        switch (args[i].type) {
        case ArgType::Int32: w.write_int32(args[i].i); break;
        case ArgType::Float: w.write_float(args[i].f); break;
        case ArgType::Text: w.write_text(args[i].s); break;
        }
    }
    if (!net::finish_message(w)) {
        out.fail(w.error());
        return false;
    }
    out.write_bytes(w.bytes());
    return true;
}

// After a false return, out may be partly filled, for instance with the object id or the first
// arguments; use it only after true.
bool decode(std::span<const uint8_t> bytes, DecodedMessage& out, std::string& error) {
    NetReader r(bytes);
    net::MessageHeader h;
    out = {};
    if (!net::read_header(r, h)) {
        error = r.error();
        return false;
    }
    if (h.type != net::kCommandMessage && h.type != net::kClientCallMessage) {
        error = "message type " + std::to_string(h.type) + " is neither a command (5) nor a client call (2)";
        return false;
    }
    uint32_t hash = r.read_packed();
    out.object = r.read_identity();
    // Checked before the lookup, so that a truncated frame is reported as such and not as an
    // unknown hash.
    if (r.failed()) {
        error = r.error();
        return false;
    }
    const MessageInfo* m = find_message_by_hash(hash);
    if (!m) {
        char b[64];
        std::snprintf(b, sizeof b, "no message has the hash %08X", hash);
        error = b;
        return false;
    }
    // The hash alone does not settle the kind: a known command framed as a client call is refused.
    if (m->kind != h.type) {
        error = m->full_name() + " is a " + (m->kind == net::kCommandMessage ? "command" : "client call") +
                " but the frame says " + (h.type == net::kCommandMessage ? "command" : "client call");
        return false;
    }
    out.info = m;
    for (auto& a : m->args) {
        ArgValue v;
        v.type = a.type;
        switch (a.type) {
        case ArgType::Int32: v.i = r.read_int32(); break;
        case ArgType::Float: v.f = r.read_float(); break;
        case ArgType::Text: v.s = r.read_text(); break;
        }
        out.args.push_back(std::move(v));
    }
    // Reads in the loop are not tested one by one; this single check decides whether the whole
    // frame was good.
    if (!r.finish()) {
        error = m->full_name() + ": " + r.error();
        return false;
    }
    return true;
}

std::string float_text(float f) {
    char b[64];
    // Without a precision, to_chars gives the shortest text that reads back exactly. It writes no
    // terminating zero, so the string is built up to res.ptr.
    auto res = std::to_chars(b, b + sizeof b, f);
    return std::string(b, res.ptr);
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not count as negative and fall
    // among the control bytes; they pass unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(char(c));
        } else if (c < 0x20 || c == 0x7F) {
            char b[8];
            // A newline becomes \x0A: four characters and the terminating zero, which fit the
            // buffer.
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else {
            out.push_back(char(c));
        }
    }
    out.push_back('"');
    return out;
}

std::string describe(const DecodedMessage& m) {
    if (!m.info) return {};
    std::string out = m.info->full_name() + " id=" + std::to_string(m.object);
    // Bounded by both lists, so a message filled in by hand with too few or too many arguments
    // prints just those that have a name.
    for (size_t i = 0; i < m.args.size() && i < m.info->args.size(); ++i) {
        out += " ";
        out += m.info->args[i].name;
        out += "=";
        switch (m.args[i].type) {
        case ArgType::Int32: out += std::to_string(m.args[i].i); break;
        case ArgType::Float: out += float_text(m.args[i].f); break;
        case ArgType::Text: out += quoted(m.args[i].s); break;
        }
    }
    return out;
}

}  // namespace combat
