// The replication layer: one per process, an engine system, and the one face of the layer
// the game sees.
//
// Roles: a host (a server session and its own in-process client session) or a client (a
// client session alone). Clients talk to the server over ENet: calls, state and spawns
// reliable and in order on channel 0, transforms and the newest value of state-like client
// calls (net::Latest) unreliable and sequenced on channel 1; the host's own client gets its
// messages through an in-process queue. Everything runs on the game thread: received
// messages are dispatched in begin_frame. Commands leave in end_frame of the frame that made
// them, and so does a client call for the player it concerns (the owner of its object, the
// sender of the command that made it); the server's transforms, state and spawns, and the
// calls for everyone else, on the network tick (tick_rate). Both sides read ENet every frame; a client sends its due transforms as it
// reads, so that one datagram carries them and the acknowledgements of what it read.
//
// Against hostile or broken peers: a connection must say hello within hello_timeout; no
// more than max_clients are welcomed (plus handshake_allowance connections mid-hello); ENet
// refuses packets over max_packet_bytes; a silent peer is gone after peer_timeout; each
// client may send max_messages_per_second; fault lines are rate-limited per peer; client
// transforms are kept inside `bounds` and to the object's max_speed.
//
// Rejoin: the welcome is followed by a session message with a random 128-bit token. A client
// whose link is lost leaves its player object waiting for rejoin_window seconds; the same
// client session, started again against the same server, presents the token (a resume
// message) and gets the object back with its identity and every component's values. A
// client that stops says it is leaving (the disconnect's data word), and its objects go at
// once on every peer.
//
// The manager keeps what both sessions share: the networked objects by identity number, the
// spawnable templates, start positions and the capture of messages. ServerSession
// (server_session.h) and ClientSession (client_session.h) hold each side's connections and
// message handling.
//
// A client's life: connect -> hello (its networked classes; a different set is refused) ->
// welcome -> the server's scene -> ready -> every networked object is spawned on it -> its
// player object is made from the player template at the next start position.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/math.h"
#include "platform/engine/ref.h"
#include "platform/engine/template.h"
#include "platform/net/message_registry.h"
#include "platform/net/net_identity.h"
#include "platform/net/protocol.h"

class NetTransform;
namespace net {
class RelayLeg;
bool server_active();
}
class ServerSession;
class ClientSession;

struct StartPose {
    Vec3 position{0, 0, 0};
    Quat rotation = identity_rotation();
};

// One message that was sent or received, for captures and tests.
struct CaptureRecord {
    bool sent = false;
    uint32_t connection = 0;  // the server's number for the client; a client's server is 0
    std::span<const uint8_t> bytes;
};

struct ConnectionStats {
    uint64_t bytes_sent = 0;  // whole messages, headers included (transport overhead not counted)
    uint64_t messages_sent = 0;
    uint64_t bytes_received = 0;
    uint64_t messages_received = 0;
};

class Replication : public EngineSystem {
public:
    static constexpr uint32_t kLocalConnection = 0;  // the host's own client
    static constexpr int kNoOwner = -1;

    Replication();
    ~Replication() override;
    Replication(const Replication&) = delete;
    Replication& operator=(const Replication&) = delete;

    // The manager of this process, or null.
    static Replication* current();

    // ---- settings (set before starting)
    std::string player_template;  // made for every client that is ready; "" for none
    bool auto_add_player = true;  // a client asks for its player object once ready
    // Remote players the host welcomes at once: the room's size (its matchmaking limit) less
    // the host itself. Hellos beyond it are refused with "the room is full".
    int max_clients = 16;
    // Connections beyond max_clients that may be open while saying hello (1 to 16). When a
    // new connection finds them all taken, the oldest one still silent gives way (of the
    // address with the most), so that silent connections never keep an honest player out.
    int handshake_allowance = 2;
    // Connections one address may hold at once (1 to 64): enough for the phones of a home or
    // of a carrier's shared address. A new one past it takes the place of that address's
    // oldest connection still saying hello, or is refused. Relayed players, who reach the
    // host from addresses of their own in 240.0.0.0/8, are held to the relay's per-ticket
    // limits instead.
    int max_connections_per_address = 8;
    // Connections from this machine's loopback (127.0.0.0/8) past that limit (0 to 64): a
    // room server's own bots join it from there. No player from elsewhere comes from there.
    int loopback_allowance = 0;
    float state_interval = 0.1f;  // seconds between two state sends
    // The server's network ticks a second (5 to 60): transforms, state and spawns go out on
    // them, and the objects it drives send at most this often. A client sends each object's
    // transform at that object's own rate. A client's commands and the server's client calls
    // concerning it leave at the end of the frame that made them; a client takes in what
    // arrived every frame.
    float tick_rate = 20;
    float hello_timeout = 3;  // seconds a new connection has to say hello (0.2 to 30)
    float peer_timeout = 3;   // seconds without an answer before a peer counts as gone (1 to 30)
    // Messages a second each client may send, in bursts of up to twice as many (20 to 10000).
    int max_messages_per_second = 240;
    // The largest packet a peer may send, and the most data it may keep waiting (bytes,
    // 72 KiB to 1 MiB: one message is at most 64 KiB; batches are split at 16 KiB).
    int max_packet_bytes = 128 * 1024;
    // Seconds the player object of a client whose link was lost waits for it to come back (0
    // to 600; 0: it goes at once). A client that rejoins within it gets the same object back;
    // one that stopped on purpose takes its objects with it at once.
    float rejoin_window = 30;
    // The box every networked position lies in (metres); transforms are quantized within it,
    // a few millimetres a step. The host's is sent to each client.
    net::Bounds bounds;
    // The relay the next start_host or start_client also goes over (relay_leg.h); null:
    // direct only. A client given one connects to the relay's address.
    std::shared_ptr<net::RelayLeg> relay_leg;

    // Templates that may be spawned on clients, by name; the same on every peer.
    bool register_spawnable(const std::string& template_name);
    bool is_spawnable(const std::string& template_name) const;

    // ---- roles
    // Server plus local client, listening on `bind_address`:`port` (0: any free port).
    // With `scene` >= 0 that scene is loaded first; otherwise the current one is used.
    bool start_host(uint16_t port = 0, const std::string& bind_address = "127.0.0.1", int scene = -1);
    bool start_client(const std::string& address, uint16_t port);
    // Stops the host or the client; spawned objects stay in the scene, unnetworked.
    void stop();

    // Whether this process runs the server is asked of net::server_active(), the one role query.
    bool client_active() const;
    bool is_host() const;
    bool running() const;  // host or client: this process plays online
    bool connected() const;                     // client: accepted by the server
    bool ready() const;                         // client: in the server's scene
    uint16_t port() const;                      // host: the port listened on
    uint32_t connection_id() const;             // client: the server's number for it
    std::vector<uint32_t> connections() const;  // server: the remote clients
    // Server: the room's places that remote players hold, welcomed ones and the tanks of lost
    // ones waiting for them to rejoin (those give way, oldest first, to a new player).
    int places_taken() const;
    // Server: the remote players welcomed and connected now.
    int players() const;
    ConnectionStats stats(uint32_t connection) const;
    // Client: seconds a message takes to the server and back, as last measured (0 without a link).
    double server_round_trip() const;

    // ---- objects
    // Server: spawns an object copied from `from` (a registered template) on every peer.
    // `owner` gives a client authority over it. Returns false (and logs) when it cannot.
    bool spawn(SceneObject* object, const Template& from, int owner = kNoOwner);
    // Server: destroys a spawned object on every peer. On a pure client it does nothing (the
    // server's copy decides); an object that was never spawned is just destroyed.
    void destroy(SceneObject* object);
    // Server: gives a client authority over an object, or takes it back (kNoOwner).
    void set_owner(SceneObject* object, int connection);
    // Server: puts an object somewhere at once (a death, a respawn), on every peer: each
    // copy goes there without gliding across the map. The client that drives it puts its
    // copy there too, and the server takes its updates again once they come from there.
    void teleport(SceneObject* object, Vec3 position, Quat rotation);
    NetIdentity* find(uint32_t net_id) const;
    // Server: loads a scene here and on every client.
    void change_scene(int build_index);
    // The next start position of the scene's NetStartPosition objects, taken in turn
    // (the origin when the scene has none).
    StartPose next_start_position();

    // ---- events
    // Why a client's play ended, as on_disconnected reports it (a refusal gives the server's
    // own reason, such as "the room is full").
    static constexpr const char* kServerUnreachable = "could not reach the server";
    static constexpr const char* kServerLost = "the connection to the server was lost";
    static constexpr const char* kServerLeft = "the host left the match";
    std::function<void()> on_connected;                              // client: welcomed
    std::function<void(const std::string& reason)> on_disconnected;  // client: lost or refused
    std::function<void(uint32_t connection)> on_client_joined;       // server: a client was welcomed
    std::function<void(uint32_t connection)> on_client_left;         // server

    // Every message sent and received passes here (tests, tools); and, as hex lines
    // "send|recv CONNECTION HEX", to this file when set.
    std::function<void(const CaptureRecord&)> capture;
    void set_capture_file(const std::string& path);

    // One packet from the transport: `connection` is the client it came from (server side)
    // or ignored (client side). Public so the transport-free paths can be exercised.
    void receive(uint32_t connection, std::span<const uint8_t> packet);
    // Runs the messages queued for the host's own client now, instead of at the next frame.
    void run_local_queue();

    // ---- EngineSystem
    const char* name() const override { return "net"; }
    void on_scene_loaded(const Json& settings) override;
    void on_scene_unloading() override;
    void begin_frame() override;
    void end_frame() override;

    // ---- used by NetComponent and NetIdentity
    void send_command(NetIdentity& from, NetWriter& msg, const char* name);
    void send_client_call(NetIdentity& from, NetWriter& msg, const char* name,
                          net::Delivery delivery = net::Delivery::Reliable);
    void forget(NetIdentity& identity);

private:
    friend class ServerSession;
    friend class ClientSession;
    friend bool net::server_active();

    void record(bool sent, uint32_t connection, std::span<const uint8_t> bytes);
    void assign_scene_keys();
    // Takes every networked object off the network (identity numbers cleared).
    void release_objects();

    std::unique_ptr<ServerSession> server_;
    std::unique_ptr<ClientSession> client_;
    size_t next_start_ = 0;
    std::map<uint32_t, Ref<NetIdentity>> objects_;
    std::set<std::string> spawnable_;
    std::FILE* capture_file_ = nullptr;
};
