// Pointers over the interface: one door for fingers, the mouse and automation taps.
// A pointer that goes down on a button holds it and presses it if let go over it; on an
// input field it starts editing; on a slider it drags it; on a shown blocking panel it
// stops; anywhere else it goes to the on-screen sticks. Works headless: positions are in
// the layout's window pixels (ui::screen_size()).
#pragma once
#include <cstdint>
#include <functional>
#include <map>

#include "platform/engine/math.h"
#include "platform/engine/ref.h"
#include "platform/ui/scroll_list.h"
#include "platform/ui/widgets.h"

namespace input {

class Pointers {
public:
    void down(int64_t id, Vec2 px);
    void move(int64_t id, Vec2 px);
    // Returns the button this let-go pressed, if any.
    Button* up(int64_t id, Vec2 px);
    // Lets go of one pointer without pressing what it holds (its touch was cancelled).
    void cancel(int64_t id);
    // Lets go of every button and slider without pressing (focus lost, scene unloading).
    void release_all();
    // Forgets everything, the edit too, without ending it (the scene is going away).
    void forget();

    // The field being edited, if any.
    InputField* editing() const { return editing_.get(); }
    void start_edit(InputField& f);
    void finish_edit();
    // True once after an edit starts: the editor moves the keyboard focus to its text box.
    bool take_focus_request();
    // Ends the edit of a field that went away (hidden, disabled, destroyed). Once a frame.
    void check_editing();
    // A button some pointer holds (drawn pressed), else null.
    Button* held_button() const;

    // The window's hooks: the on-screen keyboard appears over the field and goes away.
    std::function<void(const PixelRect& field)> on_edit_started;
    std::function<void()> on_edit_finished;

private:
    std::map<int64_t, Ref<Button>> held_;
    std::map<int64_t, Ref<Slider>> dragged_;
    // Fingers that went down on a scroll list: where they were, and whether they scroll yet.
    struct Scrolling {
        Ref<ScrollList> list;
        float start_y = 0, last_y = 0;
        float moved = 0;  // window pixels, up or down
        bool scrolls = false;
    };
    std::map<int64_t, Scrolling> scrolling_;
    Ref<InputField> editing_;
    bool focus_request_ = false;
};

// The process's pointers (the window feeds them; scripts tap through them too).
Pointers& pointers();

inline constexpr int64_t kScriptPointer = -2;

}  // namespace input
