// ENet's one-time set-up, shared by the two sessions.
#pragma once

namespace net {
// Initialises ENet once per process; false (after an error line) when it cannot.
bool enet_ready();
}  // namespace net
