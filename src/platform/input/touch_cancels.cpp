#include "platform/input/touch_cancels.h"

#include <set>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace input {
namespace {
std::set<int64_t>& cancelled() {
    static std::set<int64_t> s;
    return s;
}
}  // namespace

void note_touch_cancelled(int64_t finger) { cancelled().insert(finger); }

bool take_touch_cancelled(int64_t finger) { return cancelled().erase(finger) > 0; }

}  // namespace input

#ifdef __EMSCRIPTEN__
extern "C" EMSCRIPTEN_KEEPALIVE void tb_touch_cancelled(int finger) { input::note_touch_cancelled(finger); }

// Listening on the window while the event goes down to the canvas runs before SDL's own
// handler there, so the cancel is known by the time its lift is read. SDL's finger ids are
// the touches' identifiers.
EM_JS(void, tb_watch_touch_cancels, (), {
    window.addEventListener('touchcancel', function(e) {
        for (var i = 0; i < e.changedTouches.length; ++i) _tb_touch_cancelled(e.changedTouches[i].identifier);
    }, true);
});

void input::watch_touch_cancels() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    tb_watch_touch_cancels();
}
#else
void input::watch_touch_cancels() {}
#endif
