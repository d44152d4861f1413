/*
 * Turns the positions of one tank and its targets into override values for the drive and fire
 * axes, once a frame. on_update picks the nearest target, checks whether the tank is stuck, works
 * out drive and fire, lets a running escape replace the drive, and hands both to hold. When the
 * tank is missing or the component is destroyed, release sets the four axes to zero.
 */
#include "offline/Autopilot.h"

#include <cmath>
#include <limits>

#include "offline/playershoot.h"
#include "platform/engine/engine.h"
#include "platform/engine/registry.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"

REGISTER_COMPONENT(Autopilot, type) {
    type.setting("keep_distance", &Autopilot::keep_distance)
        .setting("stuck_time", &Autopilot::stuck_time)
        .setting("escape_time", &Autopilot::escape_time);
}

namespace {
Vec3 flat(Vec3 v) { return Vec3(v.x, 0, v.z); }
// The cut-off avoids dividing by a length near zero, as when the tank stands right on its target;
// the result then means no direction.
Vec3 unit_or_zero(Vec3 v) {
    float l = glm::length(v);
    return l > 1e-4f ? v / l : Vec3(0);
}
void hold(Vec3 drive, Vec3 fire) {
    input::set_override(kAxisDriveX, drive.x);
    input::set_override(kAxisDriveZ, drive.z);
    input::set_override(kAxisFireX, fire.x);
    input::set_override(kAxisFireZ, fire.z);
}
}  // namespace

void Autopilot::release() { hold(Vec3(0), Vec3(0)); }

void Autopilot::on_destroy() { release(); }

SceneObject* Autopilot::own_tank() { return find_with_tag("Player"); }

std::vector<SceneObject*> Autopilot::targets(SceneObject&) { return find_all_with_tag(target_tag()); }

SceneObject* Autopilot::muzzle(SceneObject& tank) {
    auto* gun = tank.get_component_in_children<playershoot>();
    return gun ? gun->Bulletrelease.get() : nullptr;
}

void Autopilot::on_update() {
    SceneObject* tank = own_tank();
    if (!tank) {
        release();
        return;
    }
    float dt = delta_time();
    Vec3 me = tank->position();

    SceneObject* target = nullptr;
    float best = std::numeric_limits<float>::max();
    std::vector<SceneObject*> hunted = targets(*tank);
    for (SceneObject* e : hunted) {
        float d = glm::length(flat(e->position() - me));
        if (d < best) {
            best = d;
            target = e;
        }
    }

    // Stuck: too little progress while driving, so back out the other way for a while.
    check_left -= dt;
    if (check_left <= 0) {
        bool moving_wanted = escape_left <= 0;
        // With the default stuck_time, less than 0.6 units covered in about 1.2 seconds counts as
        // stuck. A running escape is not judged, and without a target there is nothing to back
        // away from.
        if (moving_wanted && glm::length(flat(me - last_check_pos)) < 0.6f && target) {
            escape_left = escape_time;
            Vec3 away = unit_or_zero(flat(me - target->position()));
            // Mostly sideways and partly back: with the target towards +x and circle_sign 1, away
            // is (-1, 0, 0) and the sum (-0.5, 0, -1). Circling was heading for +z, so flipping
            // the sign next makes it carry on to the side of the escape.
            escape_dir = unit_or_zero(Vec3(-away.z, 0, away.x) * circle_sign + away * 0.5f);
            circle_sign = -circle_sign;
        }
        last_check_pos = me;
        check_left = stuck_time;
    }

    Vec3 drive(0), fire(0);
    if (target) {
        Vec3 to = flat(target->position() - me);
        Vec3 dir = unit_or_zero(to);
        Vec3 side(-dir.z, 0, dir.x);
        circle_left -= dt;
        if (circle_left <= 0) {  // change the way round now and then, so it is hard to pin down
            circle_left = 3.0f + 2.0f * chance();
            if (chance() < 0.35f) circle_sign = -circle_sign;
        }
        // With keep_distance 11 the tank closes in beyond 14, backs off under 8 and purely circles
        // in between. The band keeps it from switching between chase and retreat at each small
        // change of distance.
        if (best > keep_distance + 3) drive = unit_or_zero(dir + side * (0.35f * circle_sign));
        else if (best < keep_distance - 3) drive = unit_or_zero(-dir + side * (0.6f * circle_sign));
        else drive = side * circle_sign;

        // Fire only along a clear line: the first thing a level ray from the muzzle meets is
        // the enemy.
        Vec3 eye = me;
        if (SceneObject* m = muzzle(*tank)) eye.y = m->position().y;
        Vec3 aim = target->position() - eye;
        aim.y = 0;
        auto hit = physics::ray_cast(eye, unit_or_zero(aim), glm::length(aim) + 2.0f, 0, tank);
        // Another object with the target tag in front of the nearest one also counts as clear; a
        // wall without the tag does not.
        bool clear = hit && (hit->object == target || (hit->tag == target_tag() && hit->object != tank));
        if (clear && best < 40) fire = dir;
    }
    // Replaces the drive alone, so the tank can go on firing while it backs out.
    if (escape_left > 0) {
        escape_left -= dt;
        drive = escape_dir;
    }
    hold(drive, fire);
}
