// The server half of the replication layer: the ENet host clients connect to and each
// client's connection (server_session.cpp); the handshake, the message allowance and rejoin
// (server_admission.cpp); spawning and destroying on every peer, state and transform sends,
// and what clients may ask of the server (server_replication.cpp). A host's own client is
// connection 0; its messages go to the in-process client session instead of a socket.
//
// Internal to the layer: the game reaches it through Replication.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/net/net_tick.h"
#include "platform/net/peer_log.h"
#include "platform/net/replication.h"
#include "platform/net/server_connection.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

class ServerSession {
public:
    explicit ServerSession(Replication& manager) : m_(manager) {}
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    bool active() const { return active_; }
    // Listens; with `scene` >= 0 that scene is loaded first (the local client becomes ready
    // when it has loaded), otherwise the current scene's objects are taken over at once.
    bool start(uint16_t port, const std::string& bind_address, int scene);
    void stop();
    uint16_t port() const { return port_; }
    std::vector<uint32_t> connections() const;
    int places_taken() const;
    int players() const { return welcomed_clients(); }
    ConnectionStats stats(uint32_t connection) const;

    bool spawn(SceneObject* object, const Template& from, int owner);
    void destroy(SceneObject* object);
    void set_owner(SceneObject* object, int owner);
    void teleport(SceneObject* object, Vec3 position, Quat rotation);
    void send_client_call(NetIdentity& from, NetWriter& msg, const char* name, net::Delivery delivery);
    void forget(NetIdentity& identity);

    // One message that arrived from a client.
    void receive(uint32_t connection, std::span<const uint8_t> message);
    // The rate limiter of a client's fault lines (null for an unknown connection).
    PeerLog* peer_log(uint32_t connection);

    void on_scene_loaded();
    void on_scene_unloading();
    void begin_frame();  // takes in what the clients sent
    // After the host's own client has run its messages: makes its player object when due.
    void after_local_client();
    void end_frame();  // state, transforms, then every connection's batch goes out

private:
    using Connection = ServerConnection;

    // The link and the routing (server_session.cpp).
    void message(Connection& c, std::span<const uint8_t> msg);
    void command(Connection& c, std::span<const uint8_t> msg, const std::string& from);
    void queue(Connection& c, const NetWriter& w);
    void flush();
    // Between ticks: what is queued for each client that a call concerns leaves now.
    void flush_urgent();
    // Hands a client's reliable queue to ENet, its waiting spawns aged by their wait.
    void send_queue(Connection& c);
    void service();
    net::Bounds bounds() const;
    Connection* connection(uint32_t id);
    const Connection* connection(uint32_t id) const;

    // Admission (server_admission.cpp): one handler for each message a client sends before
    // it plays, and who keeps a place.
    void handle(Connection& c, const net::HelloMsg& m);
    void handle(Connection& c, const net::ResumeMsg& m);
    void accept_hello(Connection& c, const net::HelloMsg& m);
    void resume(Connection& c, const net::RejoinToken& token);
    void keep_for_rejoin(Connection& c, NetIdentity& player);
    void expire_kept();
    // A client that left on purpose takes its player object with it; a lost one's waits.
    void drop_connection(uint32_t id, const std::string& why, bool leaving = false);
    int messages_per_second() const;
    // Takes one message from the client's allowance; false when it has none left.
    bool take_allowance(Connection& c);
    // Connections that have not said hello within the timeout lose their place.
    void drop_silent_connections();
    // A new connection: within its address's limit and the handshake allowance, making room
    // by dropping silent ones; false when it was refused itself.
    bool admit(Connection& c);
    // A connection still saying hello gives its place up at once.
    void evict(uint32_t id, const char* why);
    // A new player needs a place that a lost player's waiting tank holds: the oldest goes.
    void make_room_for(const Connection& c);
    int welcomed_clients() const;
    int handshakes() const;  // connections that may be saying hello at once, at least one

    // Replication (server_replication.cpp): one handler for each message a client sends while
    // it plays, and what goes to every client.
    void handle(Connection& c, const net::ReadyMsg& m);
    void handle(Connection& c, const net::AddPlayerMsg& m);
    void handle(Connection& c, const net::TransformMsg& m);
    void handle(Connection& c, const net::TransformsMsg& m);
    void add_player(Connection& c);
    void send_world(Connection& c);
    void queue_spawn(Connection& c, NetIdentity& id);
    // 1 + the template's place in the session's table; 0 when it is not there.
    uint32_t template_place(const std::string& name) const;
    void adopt_scene_objects();
    void client_start(NetIdentity& id);
    void send_state_updates();
    void send_transforms(float since_last_tick);
    void queue_transforms(Connection& c, const net::TransformsMsg& m);
    // The newest state-like calls go out with the transforms of a tick that sends state.
    void send_latest_calls();
    // Checks and applies one transform from the client that owns the object.
    void apply_client_transform(Connection& c, NetIdentity& id, Vec3 position, Quat rotation, double time,
                                std::optional<float> aim = std::nullopt);
    void hold_call(Connection& c, const NetWriter& msg);
    void release_held_calls(Connection& c);

    Replication& m_;
    bool active_ = false;
    bool local_player_wanted_ = false;  // make the local client's player next frame
    static constexpr uint32_t kNobody = UINT32_MAX;
    uint32_t commanding_ = kNobody;  // the client whose command runs now
    uint16_t port_ = 0;
    uint32_t next_object_ = 1;
    uint32_t next_connection_ = 1;
    // The templates spawns name by their place here, sent to each client in its session.
    std::vector<std::string> templates_;
    double state_clock_ = 0;
    net::NetTick tick_;
    ENetHost* host_ = nullptr;
    std::map<uint32_t, std::unique_ptr<Connection>> connections_;  // 0 is the local client
    net::RejoinStore kept_;  // player objects of dropped clients, waiting for them to rejoin
    // Peers still in ENet's own handshake (a connect never acknowledged), since when: they
    // hold a place as a silent connection does, and lose it after the same hello timeout.
    struct HalfOpen {
        uint32_t connect_id = 0;
        PeerLog::Clock::time_point since{};
    };
    std::map<ENetPeer*, HalfOpen> half_open_;
};
