/*
 * Keeps two maps from axis name to value, one for devices and one for scripts. axis() asks the
 * script map first, so an override wins as long as its entry exists, even when it holds 0. Both
 * setters clamp to -1..1.
 */
#include "platform/input/input.h"

#include <map>
#include <string>

namespace input {
namespace {
// Transparent comparators so lookups by string_view allocate nothing.
std::map<std::string, float, std::less<>>& device_axes() {
    static std::map<std::string, float, std::less<>> m;
    return m;
}
std::map<std::string, float, std::less<>>& overrides() {
    static std::map<std::string, float, std::less<>> m;
    return m;
}
float clamp_axis(float v) { return v < -1 ? -1 : (v > 1 ? 1 : v); }
}  // namespace

float axis(std::string_view name) {
    if (auto it = overrides().find(name); it != overrides().end()) return it->second;
    if (auto it = device_axes().find(name); it != device_axes().end()) return it->second;
    return 0;
}

void set_device_axis(std::string_view name, float value) {
    // Looking up by view first means a std::string is built only when a name is first written.
    auto it = device_axes().find(name);
    if (it == device_axes().end()) it = device_axes().emplace(std::string(name), 0.f).first;
    it->second = clamp_axis(value);
}

void set_override(std::string_view name, float value) {
    auto it = overrides().find(name);
    if (it == overrides().end()) it = overrides().emplace(std::string(name), 0.f).first;
    it->second = clamp_axis(value);
}

// Device values stay, so axis() falls back to them at once.
void clear_overrides() { overrides().clear(); }

void reset() {
    overrides().clear();
    device_axes().clear();
}
}  // namespace input
