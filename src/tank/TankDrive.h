// The drive from the left stick, one algorithm for every drive component: the offline
// tank's Tank::Joystick and the two networked ones, JoystickNet and Joystick_Net. The stick
// gives a direction in world axes (right is +X, up is +Z); the tank moves that way at a
// speed proportional to the deflection through its character controller and faces the
// direction at once. The controller has no gravity, so a fall check lowers the tank at a
// fixed rate whenever the ground below it is far away.
#pragma once
#include "platform/engine/component.h"
#include "platform/engine/engine.h"
#include "platform/engine/ref.h"
#include "platform/input/input.h"
#include "platform/net/net_transform.h"
#include "platform/physics/physics.h"

namespace tankdrive {
inline constexpr float kGroundDistance = 2.0f;  // the fall check lowers the tank beyond this
inline constexpr float kFallSpeed = 10.0f;      // units per second, no acceleration
// The longest stick deflection: each axis reaches 1 on its own (a script or a pad can hold
// both), so a diagonal drives this much faster than `speed`.
inline constexpr float kLongestDeflection = 1.41421356f;

// One frame of the drive: move by the stick, face the stick, then the fall check.
void drive(SceneObject& tank, CharacterController& controller, float speed, float dirX, float dirZ);
// The fall check: a sphere of the controller's radius cast straight down from the tank.
void CheckGroundA(SceneObject& tank, const CharacterController& controller);
}  // namespace tankdrive

// The fields and hooks the three drive components share, on the base each one needs.
template <class Base>
class TankDrive : public Base {
public:
    Ref<CharacterController> characterController;  // looked up on start
    float speed = 0;                               // at full deflection, units per second

    void on_create() override {
        Base::on_create();
        // A networked tank's host believes its owner's moves as far as this drive can go, on
        // every copy: the host's copy of another player's tank has its drive switched off.
        if (NetTransform* t = this->template get_component<NetTransform>()) {
            t->max_speed = speed * tankdrive::kLongestDeflection;
            t->max_fall_speed = tankdrive::kFallSpeed;
        }
    }
    void on_start() override {
        CharacterController* cc = this->template get_component<CharacterController>();
        characterController = cc ? cc->template ref<CharacterController>() : Ref<CharacterController>();
    }
    void on_update() override {
        dirX = input::axis(kAxisDriveX);
        dirZ = input::axis(kAxisDriveZ);
        if (CharacterController* cc = characterController.get())
            tankdrive::drive(this->object(), *cc, speed, dirX, dirZ);
    }

protected:
    float dirX = 0;
    float dirZ = 0;
};

// Scene-file settings of a drive component.
template <class T, class B>
void register_drive_settings(B& type) {
    type.setting("characterController", &T::characterController).setting("speed", &T::speed);
}
