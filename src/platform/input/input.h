// The virtual input layer: named axes, each -1..1. Devices feed them (on-screen joysticks,
// keys, gamepad; see device_events.h) and automation scripts hold them with overrides.
#pragma once
#include <string>
#include <string_view>

namespace input {
// The axis value: the script override when one is held, else the device value, else 0.
float axis(std::string_view name);
// Device sources write here every frame.
void set_device_axis(std::string_view name, float value);
// Automation: hold `name` at `value` until set again.
void set_override(std::string_view name, float value);
void clear_overrides();
void reset();
}  // namespace input

// The game's axis names.
inline constexpr const char* kAxisDriveX = "Horizontal_2";
inline constexpr const char* kAxisDriveZ = "Vertical_2";
inline constexpr const char* kAxisFireX = "Horizontal";
inline constexpr const char* kAxisFireZ = "Vertical";
