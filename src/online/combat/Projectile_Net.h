// The networked shell. Online it damages nothing (hits are reported and checked by the
// server); it flies, and goes from every peer at its first contact or beyond `range`.
#pragma once
#include "platform/engine/template.h"
#include "platform/net/net_component.h"

class Projectile_Net : public NetComponent {
public:
    float range = 0;  // world units from where it started
    Template ps;      // kept for the templates; the shell makes no effect online

    void on_start() override;
    void on_update() override;
    void on_collision(SceneObject& other) override;

private:
    Vec3 startPosition{0, 0, 0};
};
