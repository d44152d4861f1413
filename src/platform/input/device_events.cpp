/*
 * Routes SDL events to two shared objects: mouse and fingers to pointers(), keys and the gamepad
 * to pad(). handle() takes events one by one; end_of_events() then polls the open gamepad and
 * writes the axes, so it has to follow the frame's last event. The constructor also ties text
 * entry to the start and end of a field's edit, and the destructor unties it and closes the
 * gamepad.
 */
#include "platform/input/device_events.h"

#include "platform/engine/log.h"
#include "platform/input/joystick.h"
#include "platform/input/pointers.h"
#include "platform/input/text_entry.h"
#include "platform/input/touch_cancels.h"

namespace input {

namespace {
// At 0.15, a push along one axis reads as zero up to a raw value of about 4915 of 32767.
constexpr float kGamepadDeadZone = 0.15f;  // of the stick's travel
}

DeviceEvents::DeviceEvents() {
    pointers().on_edit_started = [](const PixelRect& r) { start_text_entry({int(r.x), int(r.y), int(r.w), int(r.h)}); };
    pointers().on_edit_finished = [] { stop_text_entry(); };
    watch_touch_cancels();
}

DeviceEvents::~DeviceEvents() {
    pointers().on_edit_started = nullptr;
    pointers().on_edit_finished = nullptr;
    if (gamepad_) SDL_GameControllerClose(gamepad_);
}

void DeviceEvents::handle(const SDL_Event& e, Vec2 ws) {
    switch (e.type) {
    case SDL_WINDOWEVENT:
        // release_all() zeroes the gamepad values too, but end_of_events() polls them again, so a
        // stick still pushed counts in the same frame.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            pad().release_all();  // keys released while away would stick otherwise
            pointers().release_all();
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        // SDL also reports touches as mouse events under SDL_TOUCH_MOUSEID. They are dropped here
        // because the finger events below already deliver the same touch.
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
            pointers().down(kMousePointer, {float(e.button.x), float(e.button.y)});
        break;
    case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID) pointers().move(kMousePointer, {float(e.motion.x), float(e.motion.y)});
        break;
    case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
            pointers().up(kMousePointer, {float(e.button.x), float(e.button.y)});
        break;
    // Finger coordinates are fractions of the window: x = 0.5 in a window 800 wide becomes 400.
    case SDL_FINGERDOWN: pointers().down(int64_t(e.tfinger.fingerId), {e.tfinger.x * ws.x, e.tfinger.y * ws.y}); break;
    case SDL_FINGERMOTION:
        pointers().move(int64_t(e.tfinger.fingerId), {e.tfinger.x * ws.x, e.tfinger.y * ws.y});
        break;
    case SDL_FINGERUP:
        // A touch the system took over comes as a lift too: it presses nothing.
        if (take_touch_cancelled(int64_t(e.tfinger.fingerId))) pointers().cancel(int64_t(e.tfinger.fingerId));
        else pointers().up(int64_t(e.tfinger.fingerId), {e.tfinger.x * ws.x, e.tfinger.y * ws.y});
        break;
    case SDL_KEYDOWN:
    // Auto-repeat sends further key-down events; they only set the same flag again.
    case SDL_KEYUP: key(e.key.keysym.sym, e.type == SDL_KEYDOWN); break;
    case SDL_CONTROLLERDEVICEADDED:
        if (!gamepad_) {
            // When a device is added, `which` is a device index; on removal it is an instance id,
            // hence the lookup through the joystick below. Further gamepads are ignored while one
            // is open.
            gamepad_ = SDL_GameControllerOpen(e.cdevice.which);
            if (gamepad_) log_info("input: gamepad \"{}\" connected", SDL_GameControllerName(gamepad_));
        }
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (gamepad_ && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gamepad_)) == e.cdevice.which) {
            SDL_GameControllerClose(gamepad_);
            gamepad_ = nullptr;
            // With no gamepad open end_of_events() stops polling, so the last values would
            // otherwise stay in the pad.
            pad().set_gamepad(Stick::Drive, {0, 0});
            pad().set_gamepad(Stick::Fire, {0, 0});
        }
        break;
    default: break;
    }
}

void DeviceEvents::key(SDL_Keycode k, bool down) {
    if (pointers().editing()) return;  // typing goes to the field, not to the sticks
    switch (k) {
    case SDLK_w: pad().set_key(Key::W, down); break;
    case SDLK_a: pad().set_key(Key::A, down); break;
    case SDLK_s: pad().set_key(Key::S, down); break;
    case SDLK_d: pad().set_key(Key::D, down); break;
    case SDLK_LEFT: pad().set_key(Key::Left, down); break;
    case SDLK_RIGHT: pad().set_key(Key::Right, down); break;
    case SDLK_UP: pad().set_key(Key::Up, down); break;
    case SDLK_DOWN: pad().set_key(Key::Down, down); break;
    default: break;
    }
}

void DeviceEvents::end_of_events() {
    // The gamepad's sticks are read as they are now, not from motion events.
    if (gamepad_) {
        pad().set_gamepad(
            Stick::Drive,
            stick_from_gamepad(SDL_GameControllerGetAxis(gamepad_, SDL_CONTROLLER_AXIS_LEFTX),
                               SDL_GameControllerGetAxis(gamepad_, SDL_CONTROLLER_AXIS_LEFTY), kGamepadDeadZone));
        pad().set_gamepad(
            Stick::Fire,
            stick_from_gamepad(SDL_GameControllerGetAxis(gamepad_, SDL_CONTROLLER_AXIS_RIGHTX),
                               SDL_GameControllerGetAxis(gamepad_, SDL_CONTROLLER_AXIS_RIGHTY), kGamepadDeadZone));
    }
    // A field being edited that went away (hidden, destroyed) ends its edit.
    pointers().check_editing();
    // Comes last so that the axes hold this frame's events and the gamepad values just read.
    pad().write_axes();
}

}  // namespace input
