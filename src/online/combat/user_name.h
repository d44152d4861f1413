// A player's online name as the server accepts it. The name comes from another peer and is
// shown to everyone inside rich-text lines, so the server cleans it before setting it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace user_name {

inline constexpr size_t kMaxLength = 24;  // characters (code points), not bytes

// Drops control characters (C0, DEL, C1), markup brackets '<' '>' and bytes that are not
// UTF-8; trims white space at both ends; keeps at most kMaxLength characters, never
// splitting one. May return the empty text.
std::string clean(std::string_view raw);

}  // namespace user_name
