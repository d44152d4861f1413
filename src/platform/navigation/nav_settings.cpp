// Reading a scene's navigation settings: each one with its unit and the range it must lie
// in, so that a scene cannot ask Recast for a grid without cells (or of a billion of them)
// or the crowd for an endless search.
#include <cmath>
#include <string>

#include "platform/engine/registry.h"
#include "platform/navigation/navigation.h"

namespace {

// Turns the "navigation" object of a scene's settings into a NavSettings, starting from the
// defaults and overwriting just the keys present. Two tables pair a key with its member and
// limits; read looks each key up and hands the value to the matching reader, while avoidance
// quality, a name or a number, has its own. The readers rely on ParseContext::fail not returning,
// since the lines after it use the value as checked.
struct Number {
    const char* name;
    float NavSettings::*member;
    Limits limits;
};

// The cell sizes start above zero because nav_bake_recipe divides by them.
const Number kNumbers[] = {
    {"agent_radius", &NavSettings::agent_radius, {0.05, 10, "world units"}},
    {"agent_height", &NavSettings::agent_height, {0.1, 20, "world units"}},
    {"agent_climb", &NavSettings::agent_climb, {0, 10, "world units"}},
    {"agent_max_slope", &NavSettings::agent_max_slope, {0, 90, "degrees"}},
    {"cell_size", &NavSettings::cell_size, {0.05, 5, "world units"}},
    {"cell_height", &NavSettings::cell_height, {0.01, 5, "world units"}},
    {"neighbour_range", &NavSettings::neighbour_range, {2, 30, "agent radii"}},
};

// Apart from Number because a pointer to an int member is a different type.
struct Count {
    const char* name;
    int NavSettings::*member;
    Limits limits;
};

// At least 1: with a budget of 0, replan_due would never reach an agent.
const Count kCounts[] = {
    {"replans_per_frame", &NavSettings::replans_per_frame, {1, 1000, "plans"}},
};

// The position is the value stored: "good" gives 2, which picks kSampling[2] in the native
// backend.
const char* const kQualities[] = {"low", "medium", "good", "high"};

void read_number(const Json& j, const Number& n, NavSettings& s, const ParseContext& at) {
    if (!j.is_number()) at.fail("expected a number (" + std::string(n.limits.unit) + ")");
    double v = j.get<double>();
    // Checked as a double, before narrowing to float can round it.
    check_limits(v, n.limits, at);
    s.*n.member = float(v);
}

void read_count(const Json& j, const Count& c, NavSettings& s, const ParseContext& at) {
    // Accepts 20 and 20.0 alike, but not 2.5.
    bool whole = j.is_number_integer() || (j.is_number_float() && std::floor(j.get<double>()) == j.get<double>());
    if (!j.is_number() || !whole) at.fail("expected a whole number");
    double v = j.get<double>();
    // The range check comes before the cast, as converting a double that int cannot hold is
    // undefined.
    check_limits(v, c.limits, at);
    s.*c.member = int(v);
}

// "low", "medium", "good", "high", or 0 to 3.
void read_quality(const Json& j, NavSettings& s, const ParseContext& at) {
    const char* expected = "expected \"low\", \"medium\", \"good\" or \"high\", or 0 to 3";
    // Integers only: 2.0 counts as a float and ends at the failure below.
    if (j.is_number_integer()) {
        auto q = j.get<int64_t>();
        if (q < 0 || q > 3) at.fail(expected);
        s.avoidance_quality = int(q);
        return;
    }
    if (j.is_string())
        for (int q = 0; q < 4; ++q)
            if (j.get<std::string>() == kQualities[q]) {
                s.avoidance_quality = q;
                return;
            }
    at.fail(expected);
}

}  // namespace

NavSettings NavSettings::read(const Json& settings, const ParseContext& at) {
    NavSettings s;
    auto it = settings.find("navigation");
    // A scene without the section gets the defaults.
    if (it == settings.end()) return s;
    ParseContext nav = at.at("navigation");
    if (!it->is_object()) nav.fail("expected an object");
    for (auto& [key, value] : it->items()) {
        ParseContext here = nav.at(key);
        bool known = false;
        for (auto& n : kNumbers)
            if (key == n.name) read_number(value, n, s, here), known = true;
        for (auto& c : kCounts)
            if (key == c.name) read_count(value, c, s, here), known = true;
        if (key == "avoidance_quality") read_quality(value, s, here), known = true;
        // Refused rather than skipped, so that a misspelt key does not quietly leave its default
        // in force.
        if (!known) here.fail("unknown navigation setting");
    }
    return s;
}
