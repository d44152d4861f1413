#include "online/combat/user_name.h"

namespace user_name {
namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
size_t sequence_length(std::string_view s, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    size_t n;
    if (b < 0x80) {
        cp = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07;
    } else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool is_blank(char32_t c) { return c == ' ' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B); }

}  // namespace

std::string clean(std::string_view raw) {
    struct Char {
        std::string_view bytes;
        bool blank;
    };
    std::vector<Char> kept;
    for (size_t i = 0; i < raw.size();) {
        char32_t cp = 0;
        size_t n = sequence_length(raw, i, cp);
        if (n == 0) {
            ++i;
            continue;
        }  // a stray byte
        if (!is_control(cp) && cp != '<' && cp != '>') kept.push_back({raw.substr(i, n), is_blank(cp)});
        i += n;
    }
    size_t from = 0, to = kept.size();
    while (from < to && kept[from].blank) ++from;
    while (to > from && kept[to - 1].blank) --to;
    if (to - from > kMaxLength) to = from + kMaxLength;
    while (to > from && kept[to - 1].blank) --to;  // a cut can leave a blank at the end
    std::string out;
    for (size_t k = from; k < to; ++k) out += kept[k].bytes;
    return out;
}

}  // namespace user_name
