// The browser's datagram link. A page cannot send UDP, so each ENet socket in a page is a
// datagram endpoint (datagram_socket.h) that carries every datagram as one binary WebSocket
// message to the room's relay, which passes it on as the same bytes; whatever comes back
// comes from the relay. The relay leg over it (relay_leg.h) is the desktop's: it says HELLO
// with the ticket, frames a host's datagrams for its players and reads the relay's answers.
#pragma once
#include <enet/enet.h>

#include <string>

namespace websocket_link {

// The next socket made opens a WebSocket to `url` (ws://HOST:PORT or wss://HOST:PORT).
// Sockets made with none (a port held before the room exists) carry nothing.
void set_route(std::string url);
void clear_route();

// Where ENet in a page sends what is for the relay, as player or host: an address of the
// never-routed 240.0.0.0/8 that no relayed player's address can be.
inline constexpr const char* kRelayStandIn = "240.255.255.255";
inline constexpr uint16_t kRelayStandInPort = 1;
ENetAddress relay_stand_in();

}  // namespace websocket_link
