// How a matchmaking message lists its fields: each pairs its JSON key with the member that
// holds it and with what the value must be. One reader and one writer walk these lists for
// every message on both sides, so a key or a bound is written in one place: the game's client
// writes requests and reads answers with them, the service reads requests and writes answers.
//
// Header only: the service is a library of its own and shares nothing else with the game.
#pragma once
#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace matchmaking {

using Json = nlohmann::json;

// An integer from lo to hi, the member's whole range unless the message narrows it.
template <class M, class T>
struct Integer {
    const char* key;
    T M::*member;
    int64_t lo = std::numeric_limits<T>::min();
    uint64_t hi = std::numeric_limits<T>::max();
};

// Text from people (names, filters, secrets): min to max bytes of valid UTF-8 with no
// control character.
template <class M>
struct Text {
    const char* key;
    std::string M::*member;
    size_t min_bytes;
    size_t max_bytes;
};

// Any JSON text as it comes: what an answer carries, which the service checked when it took it.
template <class M>
struct String {
    const char* key;
    std::string M::*member;
    size_t min_bytes = 0;
};

// "" or "HOST:PORT".
template <class M>
struct Address {
    const char* key;
    std::string M::*member;
};

template <class M>
struct Flag {
    const char* key;
    bool M::*member;
};

// A field that peers of an earlier version leave out: read as its inner field when it is
// there, the member's default when it is not; always written.
template <class F>
struct Optional {
    F field;
};
template <class F>
Optional(F) -> Optional<F>;  // clang before 17 deduces no aggregate's arguments by itself

// A list of messages of their own.
template <class M, class E>
struct Each {
    const char* key;
    std::vector<E> M::*member;
};

// Written out for compilers without deduction for aggregates (the browser build's clang 14).
template <class M, class T, class... Bounds>
Integer(const char*, T M::*, Bounds...) -> Integer<M, T>;
template <class M, class... Bounds>
Text(const char*, std::string M::*, Bounds...) -> Text<M>;
template <class M, class... Bounds>
String(const char*, std::string M::*, Bounds...) -> String<M>;
template <class M>
Address(const char*, std::string M::*) -> Address<M>;
template <class M>
Flag(const char*, bool M::*) -> Flag<M>;
template <class M, class E>
Each(const char*, std::vector<E> M::*) -> Each<M, E>;

constexpr size_t kMaxAddressBytes = 262;  // a DNS name of 255, brackets, colon and port

// Length of the UTF-8 sequence starting at s[i] and its code point, or 0 if it is not one.
inline size_t decode_utf8(const std::string& s, size_t i, uint32_t& cp) {
    const auto b = [&](size_t k) { return uint8_t(s[i + k]); };
    const uint8_t c = b(0);
    size_t n;
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong, too big, surrogate
    return n;
}

// "" when the text is valid UTF-8 with no control character, else what is wrong.
inline std::string check_text(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        const size_t n = decode_utf8(s, i, cp);
        if (n == 0) return "is not valid UTF-8";
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return "holds a control character";
        i += n;
    }
    return "";
}

// Characters that change how text around them shows, or show as nothing: bidi controls,
// zero-width characters and the other format characters, line and paragraph separators,
// and the fillers that draw as blank letters.
inline bool invisible(uint32_t cp) {
    return cp == 0x00AD || (cp >= 0x0600 && cp <= 0x0605) || cp == 0x061C || cp == 0x06DD || cp == 0x070F ||
           cp == 0x08E2 || cp == 0x034F || cp == 0x115F || cp == 0x1160 || cp == 0x180E ||
           (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) ||
           cp == 0x3164 || cp == 0xFEFF || cp == 0xFFA0 || (cp >= 0xFFF9 && cp <= 0xFFFB) || cp == 0x110BD ||
           cp == 0x110CD || (cp >= 0x13430 && cp <= 0x1343F) || (cp >= 0x1BCA0 && cp <= 0x1BCA3) ||
           (cp >= 0x1D173 && cp <= 0x1D17A) || cp == 0xE0001 || (cp >= 0xE0020 && cp <= 0xE007F);
}

inline bool blank(uint32_t cp) {
    return cp == ' ' || cp == 0x00A0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// A name as it may be shown: text already checked by check_text, less its invisible
// characters (above) and markup (every "<" and a letter, or "</" and a letter, up to the next
// ">" with no "<" between, as rich-text tags are; "I <3 you" stays), and less blanks at
// either end. "" when nothing is left.
inline std::string visible_text(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t cp = 0;
        size_t n = decode_utf8(s, i, cp);
        if (n == 0) n = 1;  // not UTF-8: check_text refuses it first
        else if (!invisible(cp)) out.append(s, i, n);
        i += n;
    }
    // Markup, until none is left: taking "<b>" out of "<<b>b>" makes another tag.
    for (bool again = true; again;) {
        again = false;
        std::string kept;
        for (size_t i = 0; i < out.size();) {
            const size_t letter = i + 1 + (i + 1 < out.size() && out[i + 1] == '/');
            const bool tag = out[i] == '<' && letter < out.size() && std::isalpha(uint8_t(out[letter]));
            const size_t close = tag ? out.find_first_of("<>", letter) : std::string::npos;
            if (close != std::string::npos && out[close] == '>') {
                i = close + 1;
                again = true;
            } else kept += out[i++];
        }
        out = std::move(kept);
    }
    size_t begin = 0, end = out.size();
    for (uint32_t cp; begin < end;) {
        const size_t n = decode_utf8(out, begin, cp);
        if (n == 0 || !blank(cp)) break;
        begin += n;
    }
    while (end > begin) {
        size_t start = end - 1;
        while (start > begin && (uint8_t(out[start]) & 0xC0) == 0x80) --start;
        uint32_t cp = 0;
        if (decode_utf8(out, start, cp) == 0 || !blank(cp)) break;
        end = start;
    }
    return out.substr(begin, end - begin);
}

// "HOST:PORT" split; false unless both parts are sound (an IPv6 host in brackets).
inline bool split_address(const std::string& text, std::string& host, uint16_t& port) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    std::string h = text.substr(0, colon);
    const std::string p = text.substr(colon + 1);
    if (h.front() == '[') {
        if (h.size() < 3 || h.back() != ']') return false;
        h = h.substr(1, h.size() - 2);
    } else if (h.find(':') != std::string::npos) {
        return false;  // a bare IPv6 host is ambiguous
    }
    for (char c : h)
        if (!(std::isalnum(uint8_t(c)) || c == '.' || c == '-' || c == ':' || c == '_')) return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    if (p.empty() || ec != std::errc() || end != p.data() + p.size() || value < 1 || value > 65535) return false;
    host = h;
    port = uint16_t(value);
    return true;
}

namespace detail {

// Reads fields in the order the message lists them; the first fault is kept and later reads
// do nothing.
class Reader {
public:
    Reader(const Json& body, size_t most_entries) : body_(body), most_entries_(most_entries) {
        if (!body_.is_object()) error_ = "the body must be a JSON object";
    }

    template <class M>
    Reader& message(M& out) {
        std::apply([&](const auto&... field) { (read(field, out), ...); }, M::fields());
        return *this;
    }
    const std::string& error() const { return error_; }

private:
    template <class M, class T>
    void read(const Integer<M, T>& f, M& out) {
        const Json* v = find(f.key);
        if (!v) return;
        if (!v->is_number_integer() || !within(*v, f.lo, f.hi))
            return fail(f.key, "must be an integer from " + std::to_string(f.lo) + " to " + std::to_string(f.hi));
        out.*f.member = v->is_number_unsigned() ? T(v->get<uint64_t>()) : T(v->get<int64_t>());
    }

    template <class M>
    void read(const Text<M>& f, M& out) {
        std::string s;
        if (text(f.key, s, f.min_bytes, f.max_bytes)) out.*f.member = std::move(s);
    }

    template <class M>
    void read(const String<M>& f, M& out) {
        const Json* v = find(f.key);
        if (!v) return;
        if (!v->is_string()) return fail(f.key, "must be text");
        if (v->get_ref<const std::string&>().size() < f.min_bytes)
            return fail(f.key, "must be at least " + std::to_string(f.min_bytes) + " bytes");
        out.*f.member = v->get<std::string>();
    }

    template <class M>
    void read(const Address<M>& f, M& out) {
        std::string s, host;
        uint16_t port = 0;
        if (!text(f.key, s, 0, kMaxAddressBytes)) return;
        if (!s.empty() && !split_address(s, host, port)) return fail(f.key, "must be \"HOST:PORT\" or empty");
        out.*f.member = std::move(s);
    }

    template <class M>
    void read(const Flag<M>& f, M& out) {
        const Json* v = find(f.key);
        if (!v) return;
        if (!v->is_boolean()) return fail(f.key, "must be true or false");
        out.*f.member = v->get<bool>();
    }

    template <class F, class M>
    void read(const Optional<F>& f, M& out) {
        if (error_.empty() && body_.contains(f.field.key)) read(f.field, out);
    }

    // Entries past the reader's most are not looked at.
    template <class M, class E>
    void read(const Each<M, E>& f, M& out) {
        const Json* v = find(f.key);
        if (!v) return;
        if (!v->is_array()) return fail(f.key, "must be a list");
        std::vector<E>& list = out.*f.member;
        list.clear();
        for (const Json& entry : *v) {
            if (list.size() == most_entries_) break;
            E e;
            if (std::string why = Reader(entry, most_entries_).message(e).error(); !why.empty())
                return fail(f.key, "entry " + std::to_string(list.size()) + ": " + why);
            list.push_back(std::move(e));
        }
    }

    // An integer is held unsigned when it is not negative, as a parsed one always is.
    static bool within(const Json& v, int64_t lo, uint64_t hi) {
        if (v.is_number_unsigned()) {
            const uint64_t u = v.get<uint64_t>();
            return u <= hi && (lo <= 0 || u >= uint64_t(lo));
        }
        const int64_t i = v.get<int64_t>();
        return i >= lo && (i < 0 || uint64_t(i) <= hi);
    }

    bool text(const char* key, std::string& out, size_t min_bytes, size_t max_bytes) {
        const Json* v = find(key);
        if (!v) return false;
        if (!v->is_string()) {
            fail(key, "must be text");
            return false;
        }
        const std::string& s = v->get_ref<const std::string&>();
        if (s.size() < min_bytes || s.size() > max_bytes) {
            fail(key, "must be " + std::to_string(min_bytes) + " to " + std::to_string(max_bytes) + " UTF-8 bytes");
            return false;
        }
        if (std::string why = check_text(s); !why.empty()) {
            fail(key, why);
            return false;
        }
        out = s;
        return true;
    }

    const Json* find(const char* key) {
        if (!error_.empty()) return nullptr;
        auto it = body_.find(key);
        if (it == body_.end()) {
            error_ = std::string("missing field \"") + key + "\"";
            return nullptr;
        }
        return &*it;
    }
    void fail(const char* key, const std::string& why) { error_ = std::string("\"") + key + "\" " + why; }

    const Json& body_;
    size_t most_entries_;
    std::string error_;
};

// Every field but a list is its member's value as it stands.
template <class Field, class M>
void write(Json& j, const Field& f, const M& m) {
    j[f.key] = m.*f.member;
}
template <class M, class E>
void write(Json& j, const Each<M, E>& f, const M& m);
template <class F, class M>
void write(Json& j, const Optional<F>& f, const M& m) {
    write(j, f.field, m);
}

}  // namespace detail

// The message as a JSON object, every field under its key.
template <class M>
Json write(const M& m) {
    Json j = Json::object();
    std::apply([&](const auto&... field) { (detail::write(j, field, m), ...); }, M::fields());
    return j;
}

template <class M, class E>
void detail::write(Json& j, const Each<M, E>& f, const M& m) {
    Json list = Json::array();
    for (const E& e : m.*f.member) list.push_back(matchmaking::write(e));
    j[f.key] = std::move(list);
}

// Fills the message from a JSON object and returns "", or returns the first thing wrong with
// it. A list keeps at most `most_entries` entries and does not look at the rest.
template <class M>
std::string read(const Json& body, M& out, size_t most_entries = std::numeric_limits<size_t>::max()) {
    return detail::Reader(body, most_entries).message(out).error();
}

}  // namespace matchmaking
