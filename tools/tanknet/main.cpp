// tanknet: looks at captured network frames and writes test vectors.
//
//   tanknet encode Class.Message ID [ARG ...]
//   tanknet decode HEX ...
//   tanknet player-state full ISDEAD HEALTH USERNAME
//   tanknet player-state delta BITS ISDEAD HEALTH USERNAME
//   tanknet list
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "online/combat/message_catalogue.h"
#include "online/combat/player_state.h"
#include "platform/net/protocol.h"
#include "platform/net/wire.h"

namespace {

// One text serves two outcomes: usage() sends it to stderr with status 2, while an explicit help
// request gets it on stdout with status 0, so asking for help counts as success.
const char* kUsage =
    "usage: tanknet encode Class.Message ID [ARG ...]\n"
    "       tanknet decode HEX ...\n"
    "       tanknet player-state full ISDEAD HEALTH USERNAME\n"
    "       tanknet player-state delta BITS ISDEAD HEALTH USERNAME\n"
    "       tanknet list\n";

// Returns 1 so that a command can report and leave in one statement. Status 1 means a value was
// rejected or an operation failed; status 2 from usage() means the command line had the wrong
// shape.
int fail(const std::string& why) {
    std::fprintf(stderr, "tanknet: error: %s\n", why.c_str());
    return 1;
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Accepts the text only if all of it is one number that fits T. Callers must check the result
// before using out, because it can be overwritten even on failure: "12x" stores 12 and then
// returns false.
template <class T>
bool parse_number(std::string_view s, T& out) {
    if (s.empty()) return false;
    if constexpr (std::is_unsigned_v<T>)
        if (s[0] == '-') return false;
    auto res = std::from_chars(s.data(), s.data() + s.size(), out);
    // An out-of-range value sets ec, and trailing characters leave ptr short of the end, so both
    // tests are needed.
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
    // "nan" and "inf" read as floats, but no health, position or time is either.
    if constexpr (std::is_floating_point_v<T>) return std::isfinite(out);
    return true;
}

bool parse_bool(std::string_view s, bool& out) {
    // The comma yields true after the assignment. Returning the assignment itself would make a
    // correctly parsed "false" look like a failure.
    if (s == "true") return out = true, true;
    if (s == "false") return out = false, true;
    return false;
}

void print_bytes(const NetWriter& w) { std::printf("%s\n", net::to_hex(w.bytes()).c_str()); }

int encode(int argc, char** argv) {
    if (argc < 2) return usage();
    const combat::MessageInfo* m = combat::find_message(argv[0]);
    if (!m) return fail(std::string("no message is called ") + argv[0] + " (see tanknet list)");
    uint32_t id = 0;
    if (!parse_number(argv[1], id))
        return fail(std::string("identity number \"") + argv[1] + "\" is not an unsigned 32-bit decimal");
    // The earlier argc check guarantees at least 2 here, so the subtraction cannot go negative and
    // wrap in the cast. A match also keeps argv[2 + i] in range below.
    if (size_t(argc - 2) != m->args.size())
        return fail(m->full_name() + " takes " + std::to_string(m->args.size()) + " argument(s), " +
                    std::to_string(argc - 2) + " given");
    std::vector<combat::ArgValue> args;
    for (size_t i = 0; i < m->args.size(); ++i) {
        std::string_view a = argv[2 + i];
        combat::ArgValue v;
        v.type = m->args[i].type;
        bool ok = true;
        switch (v.type) {
        case combat::ArgType::Int32: ok = parse_number(a, v.i); break;
        case combat::ArgType::Float: ok = parse_number(a, v.f); break;
        // Text has no parse step, so ok stays true and even an empty argument is accepted.
        case combat::ArgType::Text: v.s = std::string(a); break;
        }
        if (!ok)
            return fail(std::string("argument ") + m->args[i].name + " \"" + std::string(a) + "\" is not a " +
                        (v.type == combat::ArgType::Int32 ? "signed 32-bit decimal integer" : "finite decimal number"));
        args.push_back(std::move(v));
    }
    NetWriter w;
    if (!combat::encode(*m, id, args, w)) return fail(w.error());
    print_bytes(w);
    return 0;
}

int decode(int argc, char** argv) {
    if (argc < 1) return usage();
    std::vector<uint8_t> bytes;
    // All arguments go into the same vector and decoding runs once afterwards, so one bad argument
    // stops the command before anything is decoded.
    for (int i = 0; i < argc; ++i)
        if (!net::from_hex(argv[i], bytes)) return fail(std::string("\"") + argv[i] + "\" is not hex bytes");
    combat::DecodedMessage d;
    std::string error;
    if (!combat::decode(bytes, d, error)) return fail(error);
    std::printf("%s\n", combat::describe(d).c_str());
    return 0;
}

int player_state_cmd(int argc, char** argv) {
    if (argc < 1) return usage();
    std::string_view mode = argv[0];
    bool full = mode == "full";
    if (!full && mode != "delta") return usage();
    // The counts include the mode word: full plus three values is 4, and delta adds BITS for 5.
    // The exact match keeps every argv[at] below in range.
    int expected = full ? 4 : 5;
    if (argc != expected) return usage();
    int at = 1;
    uint32_t bits = 0;
    // In full mode the short circuit skips at++, so ISDEAD is read from argv[1]; in delta mode
    // BITS takes argv[1] and ISDEAD argv[2]. As at has already moved on, the error messages use at
    // - 1.
    if (!full && !parse_number(std::string_view(argv[at++]), bits))
        return fail(std::string("BITS \"") + argv[at - 1] + "\" is not an unsigned 32-bit decimal");
    bool dead = false;
    if (!parse_bool(argv[at++], dead))
        return fail(std::string("ISDEAD \"") + argv[at - 1] + "\" is neither true nor false");
    float health = 0;
    if (!parse_number(std::string_view(argv[at++]), health))
        return fail(std::string("HEALTH \"") + argv[at - 1] + "\" is not a finite decimal number");
    std::string_view name = argv[at];
    NetWriter w;
    // In full mode bits is still passed, as 0. Failure is read from the writer afterwards, before
    // any bytes are printed.
    player_state::write(w, {dead, health, name}, bits, full);
    if (!w.ok()) return fail(w.error());
    print_bytes(w);
    return 0;
}

int list() {
    for (auto& m : combat::messages()) {
        // The widths only pad, so a longer name shifts its row instead of being cut. The cast
        // gives %08X the unsigned type it expects.
        std::printf("%-36s %-11s %08X", m.full_name().c_str(),
                    m.kind == net::kCommandMessage ? "command" : "client-call", static_cast<uint32_t>(m.hash));
        for (auto& a : m.args)
            std::printf(" %s:%s", a.name,
                        a.type == combat::ArgType::Int32   ? "int32"
                        : a.type == combat::ArgType::Float ? "float"
                                                           : "text");
        std::printf("\n");
    }
    return 0;
}

}  // namespace

// Each command that takes operands gets argc and argv moved past the program name and command
// word, so its argv[0] is the first operand: "tanknet decode AB CD" has argc 4 and decode sees 2.
int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string_view cmd = argv[1];
    if (cmd == "encode") return encode(argc - 2, argv + 2);
    if (cmd == "decode") return decode(argc - 2, argv + 2);
    if (cmd == "player-state") return player_state_cmd(argc - 2, argv + 2);
    if (cmd == "list") return list();
    if (cmd == "-h" || cmd == "--help" || cmd == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return usage();
}
