// What the page's frame loop (main_loop.cpp) offers the game beyond Engine::run.
#pragma once

namespace web_page {
// While the page is hidden, run a frame this many times a second (0: none, the page's own
// refreshes stop as browsers stop them). A host keeps its match going this way.
void keep_running_hidden(float ticks_per_second);
}  // namespace web_page
