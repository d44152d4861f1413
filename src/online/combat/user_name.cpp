#include "online/combat/user_name.h"

#include <fmt/format.h>

#include "platform/engine/display_name.h"

namespace user_name {

std::string clean(std::string_view raw) { return display_name::clean(raw, kMaxLength); }

bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string unique(const std::string& name, const std::function<bool(const std::string&)>& taken) {
    if (!taken(name)) return name;
    // A match holds a few dozen players at most; the bound only keeps a broken `taken` finite.
    for (int n = 2; n < 1000; ++n) {
        std::string suffix = fmt::format(" ({})", n);
        std::string base = display_name::clean(name, kMaxLength - suffix.size());
        std::string candidate = base + suffix;
        if (!taken(candidate)) return candidate;
    }
    return name;
}

}  // namespace user_name
