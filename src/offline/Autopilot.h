// A small bot that plays the offline battle through the same stick axes a player uses (not
// part of the game's scenes; the application adds it for demos and automated runs). It
// chases the nearest enemy tank, keeps its distance, circles, fires when the shell has a
// clear line to the enemy, and backs out when it is stuck.
#pragma once
#include <random>

#include "platform/engine/component.h"

class Autopilot : public Component {
public:
    float keep_distance = 11;   // the distance it tries to hold from its target
    float stuck_time = 1.2f;    // seconds with too little progress before it backs out
    float escape_time = 0.8f;   // seconds of backing out

    void on_update() override;
    void on_destroy() override;

private:
    Vec3 last_check_pos{0, 0, 0};
    float check_left = 0;
    float escape_left = 0;
    Vec3 escape_dir{0, 0, 0};
    float circle_sign = 1;
    float circle_left = 0;
    // Its own generator, so that the bot leaves the game's shared random sequence alone.
    std::mt19937 rng{20240611};
    float chance() { return std::uniform_real_distribution<float>(0, 1)(rng); }
    void release();
};
