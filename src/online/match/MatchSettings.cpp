/*
 * Checks the scene's JSON key by key and returns a function that later writes the finished record
 * over the target. An empty object is accepted and gives the default of 3 seconds.
 */
#include "online/match/MatchSettings.h"

std::function<void(MatchSettings&, const ResolveContext&)> SettingCodec<MatchSettings>::parse(const Json& j,
                                                                                              const ParseContext& ctx) {
    if (!j.is_object()) ctx.fail("expected the match settings {\"respawnTime\": SECONDS}");
    MatchSettings s;
    for (auto& [k, v] : j.items()) {
        if (k != "respawnTime") ctx.at(k).fail("unknown field of the match settings");
        if (!v.is_number()) ctx.at(k).fail("expected a number of seconds");
        float t = v.get<float>();
        // Written as a negated range so that NaN, which fails both comparisons, is refused too; 0
        // and 60 themselves pass.
        if (!(t >= 0 && t <= 60)) ctx.at(k).fail("a respawn time lies between 0 and 60 seconds");
        s.respawnTime = t;
    }
    return [s](MatchSettings& out, const ResolveContext&) { out = s; };
}
