// What the matchmaking client's requests (matchmaking_client.cpp) and its transport
// (matchmaking_http.cpp on the desktop, another in the browser) share.
#pragma once

namespace matchmaking {
inline constexpr const char* kNotUnderstood = "the matchmaking service's answer was not understood";
}  // namespace matchmaking
