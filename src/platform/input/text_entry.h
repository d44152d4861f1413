// Typing into a text box: started when a field is focused, stopped when editing ends. On a
// desktop SDL's text input is all it takes; in a phone's browser the page must focus an input
// element of its own for the keyboard to come up (src/platform/web/text_entry.cpp).
#pragma once
#include <SDL.h>

namespace input {
void start_text_entry(const SDL_Rect& field);  // window pixels of the field being edited
void stop_text_entry();
}  // namespace input
