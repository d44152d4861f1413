// Builds a random arena on start: a grid of cells two units apart centred on the world
// origin, a wall in roughly three cells of ten, and the player object in the first cell
// left free. The walls are children of the generator's object; the player object is not.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/template.h"

class LevelGenerator : public Component {
public:
    int width = 10;   // extent along x, world units
    int height = 10;  // extent along z, world units
    Template wall;
    Template player;

    void on_start() override;
    void GenerateLevel();

private:
    bool playerSpawned = false;
};
