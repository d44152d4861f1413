// The client half of the replication layer: the connection to a server and the handshake
// (client_session.cpp), the copies of the server's objects and the transforms this client
// sends (client_replication.cpp), and its commands.
//
// Remote: an ENet connection of its own. Local: the host's own client in the same process,
// fed by the server session through an in-process queue; it shares the server's objects,
// so it only runs the client calls.
//
// Internal to the layer: the game reaches it through Replication.
#pragma once
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "platform/net/replication.h"
#include "platform/net/peer_clock.h"

typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;
typedef struct _ENetEvent ENetEvent;

class ClientSession {
public:
    explicit ClientSession(Replication& manager) : m_(manager) {}
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    bool active() const { return active_; }
    bool local() const { return local_; }
    bool connected() const { return welcomed_; }
    bool ready() const { return ready_; }
    uint32_t connection_id() const { return my_connection_; }
    ConnectionStats stats() const { return stats_; }
    double round_trip() const;

    bool start(const std::string& address, uint16_t port);
    // The host's own client: welcomed at once, as connection 0.
    void start_local();
    void stop();

    void send_command(NetIdentity& from, NetWriter& msg, const char* name);
    // One message from the server (remote) or from the server session (local).
    void receive(std::span<const uint8_t> message);
    // Local: a message the server session queued for this client.
    void deliver_local(std::span<const uint8_t> message);
    void run_local_queue();
    // Local: the host's scene is in place.
    void set_ready(bool ready) { ready_ = ready; }

    void on_scene_loaded();
    void on_scene_unloading() { ready_ = false; }
    void begin_frame();
    void end_frame();

private:
    void message(std::span<const uint8_t> msg);
    void call(std::span<const uint8_t> msg);
    // One handler for each message a server sends: the handshake here, the copies of its
    // objects in client_replication.cpp.
    void handle(const net::WelcomeMsg& m);
    void handle(const net::RefuseMsg& m);
    void handle(const net::SceneMsg& m);
    void handle(const net::SessionMsg& m);
    void handle(const net::SpawnMsg& m);
    void handle(const net::SpawnSceneMsg& m);
    void handle(const net::DestroyMsg& m);
    void handle(const net::StateMsg& m);
    void handle(const net::OwnerMsg& m);
    void handle(const net::TransformMsg& m);
    void handle(const net::TransformsMsg& m);
    bool read_full_states(NetIdentity& id, const std::vector<std::span<const uint8_t>>& states, const char* what);
    void scene_ready();
    void lost_server(const std::string& reason);
    void send_transforms(float since_last_tick);
    void queue(const NetWriter& w);
    // Before a command from an object this client drives: the object's pose, once a frame.
    void queue_pose(NetIdentity& from);
    uint32_t pose_time_ms() const;
    // Hands what is queued to ENet; flush() sends it at once.
    void hand_over();
    void flush();
    void service();   // reads the link and runs what came
    void dispatch();  // runs what was read before
    void event(ENetEvent& e);

    Replication& m_;
    bool active_ = false;
    bool local_ = false;
    bool welcomed_ = false;
    bool ready_ = false;
    bool scene_from_server_ = false;  // the scene being loaded was asked by the server
    int server_scene_ = -1;
    uint32_t my_connection_ = 0;
    ENetHost* host_ = nullptr;
    ENetPeer* server_peer_ = nullptr;
    NetWriter out_;
    std::vector<std::vector<uint8_t>> transforms_out_;  // one unreliable packet each
    ConnectionStats stats_;
    net::PeerClock clock_;
    std::vector<uint32_t> posed_this_frame_;  // objects whose pose went before a command
    net::Bounds bounds_;                      // the server's, from its session message
    std::vector<std::string> templates_;      // ... and its table of templates
    // The token of the last session with a server, kept across stop and start: presented
    // when this client connects to the same server again, to get its player object back.
    std::string server_address_;
    net::RejoinToken token_{};
    bool has_token_ = false;
    std::deque<std::vector<uint8_t>> local_queue_;
};
