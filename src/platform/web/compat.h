// What the browser toolchain's C++ library (libc++ 13) lacks of what the game uses, filled in
// once here. The web build includes this file before every source file; the desktop build
// never sees it.
#pragma once
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <version>

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

// Shortest text that reads back as the same float. Without this overload a float would
// convert to the deleted bool one.
inline to_chars_result to_chars(char* first, char* last, float value) {
    char buf[48];
    int n = 0;
    for (int digits = 1; digits <= 9; ++digits) {
        n = std::snprintf(buf, sizeof buf, "%.*g", digits, double(value));
        if (!std::isfinite(value) || std::strtof(buf, nullptr) == value) break;
    }
    if (n < 0 || n > last - first) return {last, errc::value_too_large};
    std::memcpy(first, buf, size_t(n));
    return {first + n, errc()};
}

// Decimal (or inf/nan) text to a double, as the standard's from_chars reads it: no leading
// space or plus sign, no hex prefix, the longest number at the front.
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    if (p == last || *p == '+' || std::isspace(static_cast<unsigned char>(*p))) return {first, errc::invalid_argument};
    // "0x1p3" is the number 0 followed by other text: strtod would read it as hex.
    bool hex = last - p > 1 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    std::string text(first, hex ? p + 1 : last);
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - text.c_str());
    if (errno == ERANGE) return {stop, errc::result_out_of_range};
    value = v;
    return {stop, errc()};
}

inline from_chars_result from_chars(const char* first, const char* last, float& value) {
    double d = 0;
    auto r = from_chars(first, last, d);
    if (r.ec == errc()) {
        if (std::isfinite(d) && std::fabs(d) > double(numeric_limits<float>::max()))
            return {r.ptr, errc::result_out_of_range};
        value = float(d);
    }
    return r;
}

}  // namespace std

// Linux's rename that refuses to replace: not in the browser's C library. Callers fall back
// to checking first when it says it cannot.
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
inline int renameat2(int, const char*, int, const char*, unsigned) {
    errno = ENOSYS;
    return -1;
}
#endif
