#include "platform/engine/app_life.h"

#include <utility>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace app_life {
namespace {

struct State {
    bool away = false;
    int departures = 0;
    std::vector<std::pair<const void*, std::function<void(bool)>>> listeners;
};

State& state() {
    static State s;
    return s;
}

void tell(bool away) {
    auto copy = state().listeners;  // a listener may stop listening
    for (auto& [owner, f] : copy) f(away);
}

}  // namespace

void sent_away() {
    State& s = state();
    if (s.away) return;
    s.away = true;
    ++s.departures;
    log_info("Sent away: the battle pauses");
    tell(true);
}

void came_back() {
    State& s = state();
    if (!s.away) return;
    s.away = false;
    log_info("Back again");
    // No frames ran while away: the time since the last one is not game time.
    if (Engine::exists()) Engine::instance().restart_frame_clock();
    tell(false);
}

bool away() { return state().away; }
int departures() { return state().departures; }

void listen(const void* owner, std::function<void(bool)> f) { state().listeners.emplace_back(owner, std::move(f)); }

void stop_listening(const void* owner) {
    auto& l = state().listeners;
    std::erase_if(l, [owner](const auto& p) { return p.first == owner; });
}

}  // namespace app_life

#ifdef __EMSCRIPTEN__
extern "C" EMSCRIPTEN_KEEPALIVE void tb_page_away(int away) {
    if (away) app_life::sent_away();
    else app_life::came_back();
}

// Away while the page is hidden, has lost the focus, or stands upright (a phone turned to
// portrait: the page shows its "turn your phone" screen over the game).
EM_JS(void, tb_watch_page, (), {
    var upright = window.matchMedia ? window.matchMedia('(orientation: portrait)') : null;
    var focused = true;  // until the window says it lost it
    function report() {
        var away = document.visibilityState === 'hidden' || !focused || (upright && upright.matches);
        _tb_page_away(away ? 1 : 0);
        // SDL's sound runs in the page's audio context: a hidden page's goes quiet too.
        var sound = Module['SDL2'] && Module['SDL2'].audioContext;
        if (sound) {
            if (away && sound.state === 'running') sound.suspend();
            else if (!away && sound.state === 'suspended') sound.resume();
        }
    }
    document.addEventListener('visibilitychange', report);
    window.addEventListener('blur', function() { focused = false; report(); });
    window.addEventListener('focus', function() { focused = true; report(); });
    window.addEventListener('pagehide', function() { _tb_page_away(1); });
    window.addEventListener('pageshow', report);
    if (upright) {
        if (upright.addEventListener) upright.addEventListener('change', report);
        else upright.addListener(report);
    }
    report();
});

void app_life::watch_page() {
    static bool watching = false;
    if (watching) return;
    watching = true;
    tb_watch_page();
}
#else
void app_life::watch_page() {}
#endif
