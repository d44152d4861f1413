// The program's life on a phone or in a page: sent away (the page hidden or left for another
// window, the phone turned upright, the app sent to the background) and back again. The
// platform reports it; the audio listens at once, and whatever must react in the game (the
// battle's pause menu) compares the count of departures with the one it last saw.
#pragma once
#include <functional>

namespace app_life {

void sent_away();
void came_back();
bool away();
// How many times the program has been sent away in this run.
int departures();

// Called at once with true when sent away, false when back. `owner` names the listener for
// stop_listening (a system that lives as long as the program, such as the audio).
void listen(const void* owner, std::function<void(bool away)> f);
void stop_listening(const void* owner);

// In the browser: reports the page's visibility, focus and upright turns (once).
void watch_page();

}  // namespace app_life
