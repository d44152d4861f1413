// Settings of one match, held by the match manager as a plain record of the scene:
//   "matchSettings": {"respawnTime": 3}
#pragma once
#include "platform/engine/registry.h"

struct MatchSettings {
    float respawnTime = 3;  // seconds of game time a dead tank waits; 0 to 60
};

template <>
struct SettingCodec<MatchSettings> {
    static std::function<void(MatchSettings&, const ResolveContext&)> parse(const Json& j, const ParseContext& ctx);
};
