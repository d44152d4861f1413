// The browser's stand-in for the UDP library: nothing can be opened, so nothing is ever
// connected, received or sent.
#include <enet/enet.h>

#include "platform/engine/log.h"
#include "platform/matchmaking/matchmaking_client.h"

// Logs the reason here, at start-up, and returns non-zero, which ENet callers read as failure.
int enet_initialize() {
    log_warning("{}", online_unavailable_reason());
    return -1;
}
void enet_deinitialize() {}
int enet_address_set_host(ENetAddress*, const char*) { return -1; }
// Null is ENet's failure result, so a caller that checks it has no host to service or destroy.
ENetHost* enet_host_create(const ENetAddress*, size_t, size_t, enet_uint32, enet_uint32) { return nullptr; }
void enet_host_destroy(ENetHost*) {}
ENetPeer* enet_host_connect(ENetHost*, const ENetAddress*, size_t, enet_uint32) { return nullptr; }
// Negative means an error; 0 would mean that no event was waiting.
int enet_host_service(ENetHost*, ENetEvent*, enet_uint32) { return -1; }
int enet_host_check_events(ENetHost*, ENetEvent*) { return -1; }
void enet_host_flush(ENetHost*) {}
ENetPacket* enet_packet_create(const void*, size_t, enet_uint32) { return nullptr; }
void enet_packet_destroy(ENetPacket*) {}
// Reports failure, which in ENet leaves the packet with the caller; enet_packet_create gives out
// none, so there is nothing to free.
int enet_peer_send(ENetPeer*, enet_uint8, ENetPacket*) { return -1; }
void enet_peer_disconnect(ENetPeer*, enet_uint32) {}
void enet_peer_disconnect_now(ENetPeer*, enet_uint32) {}
void enet_peer_disconnect_later(ENetPeer*, enet_uint32) {}
void enet_peer_ping_interval(ENetPeer*, enet_uint32) {}
void enet_peer_timeout(ENetPeer*, enet_uint32, enet_uint32, enet_uint32) {}
void enet_peer_ping(ENetPeer*) {}
void enet_peer_throttle_configure(ENetPeer*, enet_uint32, enet_uint32, enet_uint32) {}
// The clock stands still, so the difference between two readings is 0.
enet_uint32 enet_time_get() { return 0; }
// The null socket is -1, the value callers compare against to detect failure.
ENetSocket enet_socket_create(ENetSocketType) { return ENET_SOCKET_NULL; }
int enet_socket_bind(ENetSocket, const ENetAddress*) { return -1; }
int enet_socket_get_address(ENetSocket, ENetAddress*) { return -1; }
void enet_socket_destroy(ENetSocket) {}
