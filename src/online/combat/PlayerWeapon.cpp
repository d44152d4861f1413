/*
 * Checks a weapon's JSON field by field, so an error is reported at its own key, and returns a
 * setter that later writes the finished record.
 */
#include "online/combat/PlayerWeapon.h"

std::function<void(PlayerWeapon&, const ResolveContext&)> SettingCodec<PlayerWeapon>::parse(const Json& j,
                                                                                            const ParseContext& ctx) {
    if (!j.is_object()) ctx.fail("expected a weapon {\"name\": TEXT, \"damage\": N, \"range\": UNITS}");
    PlayerWeapon w;
    for (auto& [k, v] : j.items()) {
        ParseContext at = ctx.at(k);
        if (k == "name") {
            if (!v.is_string()) at.fail("expected a text");
            w.name = v.get<std::string>();
        } else if (k == "damage") {
            // Compared as 64 bits, before the narrowing below could change a large number.
            if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<int64_t>() > 1000)
                at.fail("a weapon's damage is a whole number from 0 to 1000");
            w.damage = v.get<int32_t>();
        } else if (k == "range") {
            // Written as a negated range test so that NaN, which fails both comparisons, is
            // refused too.
            if (!v.is_number() || !(v.get<float>() >= 0 && v.get<float>() <= 1000))
                at.fail("a weapon's range lies between 0 and 1000 units");
            w.range = v.get<float>();
        } else {
            at.fail("unknown field of a weapon");
        }
    }
    // Captured by value because w ends with this call. Omitted keys keep their defaults.
    return [w](PlayerWeapon& out, const ResolveContext&) { out = w; };
}
