// An enemy spawner: from its first frame on, and without limit, copies one of its enemy
// templates, chosen uniformly at random, at its own position every `fulltime` seconds.
#pragma once
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/template.h"

class EnemySpawner : public Component {
public:
    std::vector<Template> enemy;
    float fulltime = 0;

    void on_start() override;
    void on_update() override;

private:
    float countdown = 0;
    void spawn();
};
