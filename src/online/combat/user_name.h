// A player's online name as the server accepts it. The name comes from another peer and is
// shown to everyone inside rich-text lines, so the server cleans it before setting it, and
// gives no two players of a match the same one.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace user_name {

inline constexpr size_t kMaxLength = 24;  // characters (code points), not bytes

// Drops control and format characters (bidi controls, zero-width ones), markup and bytes
// that are not UTF-8; trims white space at both ends; keeps at most kMaxLength characters,
// never splitting one. May return the empty text.
std::string clean(std::string_view raw);

// `name`, or, when `taken` says another player of the match shows it already, the first of
// "name (2)", "name (3)", ... that is free; the name is shortened to keep within kMaxLength.
// Names that differ only in the case of ASCII letters count as the same.
std::string unique(const std::string& name, const std::function<bool(const std::string&)>& taken);

// Whether two shown names would read as the same.
bool same(std::string_view a, std::string_view b);

}  // namespace user_name
