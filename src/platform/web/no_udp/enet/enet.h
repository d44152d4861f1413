// The browser has no UDP, so the web build links the replication layer against this stand-in
// for the UDP library's interface: it declares what the layer uses, and initialising it fails
// with the reason, so hosting and joining are refused cleanly and nothing else is reached.
// Only the web build has this folder on its include path; a call the layer starts to use
// must be added here (the web build then fails to compile, never to run).
#pragma once
#include <cstddef>
#include <cstdint>

using enet_uint8 = uint8_t;
using enet_uint16 = uint16_t;
using enet_uint32 = uint32_t;
using ENetSocket = int;
#define ENET_CALLBACK
inline constexpr ENetSocket ENET_SOCKET_NULL = -1;

enum ENetSocketType { ENET_SOCKET_TYPE_STREAM = 1, ENET_SOCKET_TYPE_DATAGRAM = 2 };
enum ENetPacketFlag { ENET_PACKET_FLAG_RELIABLE = 1 << 0 };
enum ENetPeerState { ENET_PEER_STATE_DISCONNECTED = 0, ENET_PEER_STATE_CONNECTED = 5 };
enum ENetEventType {
    ENET_EVENT_TYPE_NONE = 0,
    ENET_EVENT_TYPE_CONNECT = 1,
    ENET_EVENT_TYPE_DISCONNECT = 2,
    ENET_EVENT_TYPE_RECEIVE = 3
};

enum { ENET_PEER_PACKET_THROTTLE_INTERVAL = 5000, ENET_PEER_PACKET_THROTTLE_ACCELERATION = 2 };

typedef struct _ENetListNode {
    struct _ENetListNode* next = nullptr;
    struct _ENetListNode* previous = nullptr;
} ENetListNode;
typedef struct _ENetList {
    ENetListNode sentinel;
} ENetList;
inline bool enet_list_empty(const ENetList*) { return true; }

struct ENetAddress {
    enet_uint32 host = 0;
    enet_uint16 port = 0;
};

typedef struct _ENetPacket {
    enet_uint8* data = nullptr;
    size_t dataLength = 0;
    enet_uint32 flags = 0;
} ENetPacket;

typedef struct _ENetPeer {
    void* data = nullptr;
    ENetPeerState state = ENET_PEER_STATE_DISCONNECTED;
    size_t channelCount = 0;
    ENetAddress address;
    enet_uint32 lastReceiveTime = 0;
    enet_uint32 pingInterval = 0;
    ENetList sentReliableCommands;
} ENetPeer;

struct _ENetHost;
struct _ENetEvent;
typedef int(ENET_CALLBACK* ENetInterceptCallback)(struct _ENetHost* host, struct _ENetEvent* event);

typedef struct _ENetHost {
    ENetAddress address;
    size_t maximumPacketSize = 0;
    size_t maximumWaitingData = 0;
    ENetInterceptCallback intercept = nullptr;
} ENetHost;

typedef struct _ENetEvent {
    ENetEventType type = ENET_EVENT_TYPE_NONE;
    ENetPeer* peer = nullptr;
    enet_uint8 channelID = 0;
    enet_uint32 data = 0;
    ENetPacket* packet = nullptr;
} ENetEvent;

int enet_initialize();
void enet_deinitialize();
int enet_address_set_host(ENetAddress* address, const char* name);
ENetHost* enet_host_create(const ENetAddress* address, size_t peers, size_t channels, enet_uint32 in, enet_uint32 out);
void enet_host_destroy(ENetHost* host);
ENetPeer* enet_host_connect(ENetHost* host, const ENetAddress* address, size_t channels, enet_uint32 data);
int enet_host_service(ENetHost* host, ENetEvent* event, enet_uint32 timeout);
int enet_host_check_events(ENetHost* host, ENetEvent* event);
void enet_host_flush(ENetHost* host);
ENetPacket* enet_packet_create(const void* data, size_t length, enet_uint32 flags);
void enet_packet_destroy(ENetPacket* packet);
int enet_peer_send(ENetPeer* peer, enet_uint8 channel, ENetPacket* packet);
void enet_peer_disconnect(ENetPeer* peer, enet_uint32 data);
void enet_peer_disconnect_now(ENetPeer* peer, enet_uint32 data);
void enet_peer_disconnect_later(ENetPeer* peer, enet_uint32 data);
void enet_peer_ping_interval(ENetPeer* peer, enet_uint32 interval);
void enet_peer_timeout(ENetPeer* peer, enet_uint32 limit, enet_uint32 minimum, enet_uint32 maximum);
void enet_peer_ping(ENetPeer* peer);
void enet_peer_throttle_configure(ENetPeer* peer, enet_uint32 interval, enet_uint32 acceleration,
                                  enet_uint32 deceleration);
enet_uint32 enet_time_get();
ENetSocket enet_socket_create(ENetSocketType type);
int enet_socket_bind(ENetSocket socket, const ENetAddress* address);
int enet_socket_get_address(ENetSocket socket, ENetAddress* address);
void enet_socket_destroy(ENetSocket socket);
