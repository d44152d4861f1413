// The weapon of a networked shooter: what one hit does and how far the hit ray reaches.
// A plain record of the tank template: "weapon": {"name": "...", "damage": 10, "range": 50}.
#pragma once
#include <cstdint>
#include <string>

#include "platform/engine/registry.h"

struct PlayerWeapon {
    std::string name = "Missile Launcher";  // shown nowhere by the game
    int32_t damage = 10;                    // health taken by one hit; 0 to 1000
    float range = 50;                       // reach of the hit ray, world units; 0 to 1000
};

template <>
struct SettingCodec<PlayerWeapon> {
    static std::function<void(PlayerWeapon&, const ResolveContext&)> parse(const Json& j, const ParseContext& ctx);
};
