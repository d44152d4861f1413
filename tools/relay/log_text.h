// Text that came from the network, made safe for a log line: printable ASCII kept, the rest
// (and backslashes) written as \xNN, and cut to a bound.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace relay {

inline std::string escaped(std::string_view s, size_t max_bytes = 120) {
    std::string out;
    for (size_t i = 0; i < s.size() && i < max_bytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (s.size() > max_bytes) out += "...";
    return out;
}

}  // namespace relay
