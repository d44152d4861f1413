// A small bot that plays the offline battle through the same stick axes a player uses (not
// part of the game's scenes; the application adds it for demos and automated runs). It
// chases the nearest enemy tank, keeps its distance, circles, fires when the shell has a
// clear line to the enemy, and backs out when it is stuck. Which tank is its own, which are
// its targets and where the muzzle is are its three questions to the game, so that another
// mode can give other answers.
#pragma once
#include <random>
#include <vector>

#include "platform/engine/component.h"

class Autopilot : public Component {
public:
    float keep_distance = 11;  // the distance it tries to hold from its target
    float stuck_time = 1.2f;   // seconds with too little progress before it backs out
    float escape_time = 0.8f;  // seconds of backing out

    void on_update() override;
    void on_destroy() override;

protected:
    // The tank it drives (the one tagged "Player"), or null.
    virtual SceneObject* own_tank();
    // The tag of what it hunts; a clear line ends on an object with it.
    virtual const char* target_tag() const { return "Enemy"; }
    // What it hunts (the tanks with the target tag).
    virtual std::vector<SceneObject*> targets(SceneObject& tank);
    // The point shells leave from, or null (the tank's own height is used).
    virtual SceneObject* muzzle(SceneObject& tank);

private:
    Vec3 last_check_pos{0, 0, 0};
    float check_left = 0;
    float escape_left = 0;
    Vec3 escape_dir{0, 0, 0};
    float circle_sign = 1;
    float circle_left = 0;
    // Its own generator, so that the bot leaves the game's shared random sequence alone.
    std::mt19937 rng{20240611};
    // In [0, 1), by our own arithmetic, so that the bot drives alike on every build.
    float chance() { return float(rng() >> 8) * 0x1p-24f; }
    void release();
};
