// The browser's datagram link. A page cannot send UDP, so ENet's socket functions
// (websocket_link.cpp, linked in place of ENet's unix.c) carry each datagram as one binary
// WebSocket message to a relay, which passes it on as the same bytes. The relay welcomes the
// link with the ticket the matchmaking service gave; until then nothing of ENet's leaves.
//
// As a room's host the page is one end of the relay's host leg: each player reaches its
// ENet host from an address of its own (240.0.0.0/8 with the player's node id, never
// routed), and what ENet sends there goes to the relay framed with that node id. As a player
// everything goes to the relay unframed, whatever address ENet was told to connect to.
#pragma once
#include <string>

namespace websocket_link {

struct Route {
    std::string url;     // the relay's WebSocket endpoint, ws://HOST:PORT or wss://HOST:PORT
    std::string ticket;  // the relay ticket for this node
    bool host = false;   // the room's host (framed datagrams) or a player
};

// Where the next ENet host's socket goes. Sockets made with no route (a port reserved before
// the room exists) open nothing and send nothing.
void set_route(Route route);
void clear_route();

// The notice for the player once the open link has ended or was refused ("" while it is
// connecting or open, or when there is none): "The relay was lost.", "The relay is full.",
// "The host cannot be reached.".
std::string ended();

// The address ENet in a page connects to as a player: the relay stands for the host.
inline constexpr const char* kRelayStandIn = "240.0.0.0";
inline constexpr int kRelayStandInPort = 1;

}  // namespace websocket_link
