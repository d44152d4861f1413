// The window's device events as the game's input: fingers and the left mouse button become
// pointers (pointers.h), W A S D and the arrow keys the sticks' keys, the first gamepad's
// sticks the sticks; a window that loses focus lets go of everything. While a field is
// edited, keys go to its text (the on-screen keyboard comes up over it on a phone).
#pragma once
#include <SDL.h>

#include "platform/engine/math.h"

namespace input {

class DeviceEvents {
public:
    DeviceEvents();
    ~DeviceEvents();
    DeviceEvents(const DeviceEvents&) = delete;
    DeviceEvents& operator=(const DeviceEvents&) = delete;

    // `window` is the window's size in layout pixels (fingers come in fractions of it).
    void handle(const SDL_Event& e, Vec2 window);
    // Once a frame after the events: the gamepad's sticks as they are now, the sticks' axes.
    void end_of_events();

private:
    void key(SDL_Keycode k, bool down);
    SDL_GameController* gamepad_ = nullptr;
};

}  // namespace input
