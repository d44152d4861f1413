#include "offline/LevelGenerator.h"

#include "platform/engine/engine.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(LevelGenerator, type) {
    type.setting("width", &LevelGenerator::width, {0, 200, "world units"})
        .setting("height", &LevelGenerator::height, {0, 200, "world units"})
        .setting("wall", &LevelGenerator::wall)
        .setting("player", &LevelGenerator::player);
}

void LevelGenerator::on_start() { GenerateLevel(); }

void LevelGenerator::GenerateLevel() {
    if (width < 0) return;
    for (int col = 0; col <= width; col += 2) {
        for (int row = 0; row <= height; row += 2) {
            // One draw per cell, also once the player object stands.
            float draw = random_value();
            // World positions: the grid is centred on the origin wherever the generator is.
            float x = float(col) - float(width) * 0.5f;
            float z = float(row) - float(height) * 0.5f;
            if (draw > 0.7f) {
                instantiate(wall, Vec3(x, 1.0f, z), identity_rotation(), &object());
            } else if (!playerSpawned) {
                instantiate(player, Vec3(x, 1.25f, z), identity_rotation());
                playerSpawned = true;
            }
        }
    }
}
