#include "platform/input/text_entry.h"

namespace input {

void start_text_entry(const SDL_Rect& field) {
    SDL_SetTextInputRect(&field);  // where an input method shows its candidates
    SDL_StartTextInput();
}

void stop_text_entry() { SDL_StopTextInput(); }

}  // namespace input
