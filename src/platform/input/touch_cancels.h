// Touches the system took over. A browser ends a touch that becomes a scroll, a system
// gesture or an interruption with "touchcancel", which SDL passes on as an ordinary lift;
// such a touch must let go of what it held without pressing it.
#pragma once
#include <cstdint>

namespace input {
// Starts watching the page for cancelled touches (the browser build; elsewhere there is
// nothing to watch).
void watch_touch_cancels();
// The finger's touch was cancelled: its coming lift is no release.
void note_touch_cancelled(int64_t finger);
// True once for a finger whose touch was cancelled.
bool take_touch_cancelled(int64_t finger);
}  // namespace input
