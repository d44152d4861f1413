// A name that another peer chose and everyone is shown: a player's online name, a room's
// name. Shown inside rich-text lines and read by people, so nothing in it may change how the
// text around it looks or reads: control characters, format characters (bidi overrides and
// isolates, zero-width joiners and spaces, the word joiner, tag characters), markup tags and
// bytes that are not UTF-8 are dropped. Header-only, so that the matchmaking service can use
// the same rule without the game's libraries.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace display_name {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
inline size_t sequence_length(std::string_view s, size_t i, char32_t& cp) {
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

inline bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Characters that are not seen but change how the text around them is laid out or read.
inline bool is_format(char32_t c) {
    return c == 0x00AD                        // soft hyphen
           || (c >= 0x0600 && c <= 0x0605)    // Arabic number signs
           || c == 0x061C || c == 0x06DD || c == 0x070F || c == 0x08E2 || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F)       // zero-width space, non-joiner, joiner; marks of direction
           || (c >= 0x2028 && c <= 0x202E)    // line and paragraph separators; embeddings and overrides
           || (c >= 0x2060 && c <= 0x206F)    // word joiner, invisible operators, isolates
           || c == 0xFEFF                     // zero-width no-break space
           || (c >= 0xFFF9 && c <= 0xFFFB)    // interlinear annotation
           || c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE007F);  // tag characters
}

inline bool is_blank(char32_t c) { return c == ' ' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A); }

// The name as it may be shown: without the characters above and without markup (a tag from
// '<' to the next '>' goes whole; a lone bracket goes too), white space trimmed at both ends,
// at most `max_chars` characters (code points), never splitting one. May be empty.
inline std::string clean(std::string_view raw, size_t max_chars) {
    struct Char {
        std::string_view bytes;
        bool blank;
    };
    std::vector<Char> kept;
    bool in_tag = false;
    for (size_t i = 0; i < raw.size();) {
        char32_t cp = 0;
        size_t n = sequence_length(raw, i, cp);
        if (n == 0) {  // a stray byte
            ++i;
            continue;
        }
        std::string_view bytes = raw.substr(i, n);
        i += n;
        if (cp == '<') {
            // A tag only when it closes; otherwise the bracket alone goes.
            in_tag = raw.find('>', i) != std::string_view::npos;
            continue;
        }
        if (cp == '>') {
            in_tag = false;
            continue;
        }
        if (in_tag || is_control(cp) || is_format(cp)) continue;
        kept.push_back({bytes, is_blank(cp)});
    }
    size_t from = 0, to = kept.size();
    while (from < to && kept[from].blank) ++from;
    while (to > from && kept[to - 1].blank) --to;
    if (to - from > max_chars) to = from + max_chars;
    while (to > from && kept[to - 1].blank) --to;  // a cut can leave a blank at the end
    std::string out;
    for (size_t k = from; k < to; ++k) out += kept[k].bytes;
    return out;
}

// Characters (code points) in well-formed UTF-8 text.
inline size_t length(std::string_view s) {
    size_t n = 0;
    for (unsigned char b : s) n += (b & 0xC0) != 0x80;
    return n;
}

}  // namespace display_name
