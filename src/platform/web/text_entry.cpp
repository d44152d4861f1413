// Text boxes in the browser. A phone shows its keyboard only for a focused input element, so
// editing a field focuses a hidden one laid over it (web/pre.js). What is typed there comes
// back as SDL text input and backspace keys, the same events a desktop keyboard gives; keys
// from a real keyboard already reach SDL and are not sent twice.
#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "platform/input/text_entry.h"

extern "C" {

// Called by the page with the text the phone's keyboard put in the hidden input.
EMSCRIPTEN_KEEPALIVE void tankbattle_text_typed(const char* utf8) {
    // SDL's text events carry up to 31 bytes; longer text (a paste) goes in pieces, never
    // cutting a character.
    size_t n = std::strlen(utf8);
    size_t at = 0;
    while (at < n) {
        size_t take = std::min<size_t>(n - at, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
        while (take > 0 && at + take < n && (static_cast<unsigned char>(utf8[at + take]) & 0xC0) == 0x80) --take;
        if (take == 0) break;
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        std::memcpy(e.text.text, utf8 + at, take);
        SDL_PushEvent(&e);
        at += take;
    }
}

// The phone keyboard's delete key, which gives the page an edit rather than a key.
EMSCRIPTEN_KEEPALIVE void tankbattle_text_erased() {
    for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
        SDL_Event e{};
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
        e.key.keysym.sym = SDLK_BACKSPACE;
        SDL_PushEvent(&e);
    }
}
}

namespace input {

void start_text_entry(const SDL_Rect& field) {
    SDL_StartTextInput();
    EM_ASM({ if (Module.tankbattleShowKeyboard) Module.tankbattleShowKeyboard($0, $1, $2, $3); }, field.x, field.y,
           field.w, field.h);
}

void stop_text_entry() {
    SDL_StopTextInput();
    EM_ASM({ if (Module.tankbattleHideKeyboard) Module.tankbattleHideKeyboard(); });
}

}  // namespace input
