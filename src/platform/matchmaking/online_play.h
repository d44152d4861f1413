// Online play on top of the replication layer (Replication): rooms found through matchmaking,
// hosted or joined. One per process, an engine system, so it outlives the scene loads it
// makes (menu -> match -> menu).
//
// It owns the matchmaking client (started on demand) and the match information of the room
// this process created or joined. Its own handlers do the rest: a created room starts the
// host (server and local client) on the game port registered with the room and keeps the room
// alive with heartbeats; a joined room starts the client on the host's address; hosting loads
// the match scene, which the server then gives every client. Whenever hosting or the client
// stops, for whatever reason (leaving, the host quitting, the connection lost), it takes the
// player back to the menu scene, says why in `stop_reason`, and drops the room if nobody did.
//
// Scenes find it with OnlinePlay::current(); the scene's OnlinePlaySettings component
// sets which scenes are the menu and the match and the templates networked play uses.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/matchmaking/join_route.h"
#include "platform/matchmaking/matchmaking_client.h"
#include "platform/net/probe_answer.h"

class Replication;
namespace net {
class RelayLeg;
}

struct OnlinePlayOptions {
    // "": this run asks no service for anything (a room server's bot, which joins its host
    // directly); listings, creates and joins through the service are refused at once.
    std::string matchmaker_url = "http://127.0.0.1:7780";
    std::string bind_address = "127.0.0.1";  // where a host listens for players ("0.0.0.0": every network)
    double request_timeout = 5;              // seconds before an unanswered request fails
    // Real seconds (0.5 to 60) a joined room's host has to let the player in before the join
    // says it cannot be reached: a live host answers within a few round trips.
    double host_answer_timeout = 2.5;
    // Starts a matchmaking service at the given address inside this process when nothing
    // answers there; returns whether one now answers. Called on the client's worker thread.
    std::function<bool(const ServiceAddress&)> start_local_service;
    RelayMode relay = RelayMode::Auto;  // whether a joiner uses the room's relay (join_route.h)
    // A room server's secret shared with the service (--server-secret-file): its creates are
    // signed with it, so that the service does not hold its rooms to one address's allowance.
    // "": creates are a player's.
    std::string server_secret;
};

class OnlinePlay : public EngineSystem {
public:
    static constexpr double kHeartbeatSeconds = 5;  // the service forgets a room after 15 s without one

    explicit OnlinePlay(OnlinePlayOptions options = {});
    ~OnlinePlay() override;
    OnlinePlay(const OnlinePlay&) = delete;
    OnlinePlay& operator=(const OnlinePlay&) = delete;

    // The manager of this process, or null.
    static OnlinePlay* current();

    // ---- scene settings (OnlinePlaySettings); -1: stay where we are
    int onlineScene = -1;   // loaded when hosting starts; clients follow the server
    int offlineScene = -1;  // loaded when hosting or the client stops

    // ---- matchmaking
    MatchmakingClient* matchmaker() { return matchmaker_.get(); }
    bool uses_service() const { return !options_.matchmaker_url.empty(); }
    static constexpr const char* kNoService = "this game uses no matchmaking service";
    void start_matchmaker();
    // Result to on_match_created. The game port is reserved here and registered with the room.
    void create_match(CreateMatchRequest request);
    void list_matches(const ListMatchesRequest& request, ListCallback done);
    // Result to on_match_joined.
    void join_match(const JoinMatchRequest& request);
    // Joins the match hosted at that address without the service, as a room server's own
    // bots do: they hold no place there, so the service's per-address limits never see them.
    // False when the address is not one or play is already under way.
    bool join_direct(const std::string& host, uint16_t port);
    // The match information's node leaves the room (the access token comes from it). Result to
    // on_drop_connection.
    void drop_connection(uint64_t networkId, uint16_t nodeId, int domain);
    // Stops the server if this process hosts, and the client in every case.
    void stop_host();

    // ---- the handlers
    void on_match_created(bool success, const std::string& extendedInfo, const MatchInfo& info);
    void on_match_joined(bool success, const std::string& extendedInfo, const MatchInfo& info);
    void on_drop_connection(bool success, const std::string& extendedInfo);

    // What the player is told when a join does not work, the moment it is known.
    static constexpr const char* kRoomFull = "The room is full.";
    static constexpr const char* kHostLeft = "The host has left.";
    static constexpr const char* kHostUnreachable = "The host cannot be reached.";
    static constexpr const char* kJoinFailed = "Failed to connect.";
    static constexpr const char* kRelayFull = "The relay is full.";
    static constexpr const char* kRelayLost = "The relay was lost.";
    // Why the last join failed, once ("" while it may still work); the room list shows it.
    std::string take_join_failure() { return std::exchange(join_failure_, {}); }
    // Whether this process has lately found the room's host gone (its game port closed, or
    // no answer at all), within kGoneRoomSeconds: the service lists such a room until its
    // heartbeats have been missed for a while, and Quick match passes it over meanwhile.
    bool seen_gone(uint64_t networkId) const;
    static constexpr double kGoneRoomSeconds = 20;  // the service's heartbeat expiry, and some
    // Why the last room this process asked for was not created, once ("" otherwise).
    std::string take_create_failure() { return std::exchange(create_failure_, {}); }
    // A client whose link was lost tries to get back into its match by itself, with its
    // rejoin token, for the replication layer's rejoin window; meanwhile the match stays on
    // screen and this is true.
    bool reconnecting() const { return rejoin_.active; }
    static constexpr double kRejoinRetrySeconds = 1;  // between two tries to reach the host again

    // The room created or joined, until it is dropped or play stops.
    const std::optional<MatchInfo>& match_info() const { return match_info_; }
    // Why play last stopped when it was not asked for ("" otherwise); the menu shows it once.
    std::string take_stop_reason() { return std::exchange(stop_reason_, {}); }
    const std::string& bind_address() const { return options_.bind_address; }
    // The people among the hosted room's players, when some are bots (a room server's, or
    // those Quick match hosts with), as whoever runs the bots counts them; unset: every
    // player is a person. The heartbeat tells the service, which lists it beside the count.
    std::optional<int> room_humans;
    // Places in the room played in (the host included); 0 when unknown. A joiner gives the
    // size its listing showed.
    uint32_t room_size() const { return room_size_; }
    void set_joined_room_size(uint32_t size) { room_size_ = size; }

    // ---- EngineSystem
    const char* name() const override { return "online play"; }
    void begin_frame() override;

private:
    Replication* net() const;
    bool hold_match(const MatchInfo& info, bool hosting);
    // Starts the client towards the held match's host (a first join or a rejoin).
    bool connect_to_host();
    void give_up_silent_host();
    // A player whose host's game has gone (its machine says nothing listens at the game port)
    // is back on the menu at once, instead of waiting out the rejoin window meant for a lost
    // link of its own.
    void watch_gone_host();
    void note_gone(uint64_t networkId);
    void note_failed_join();
    void on_client_disconnected(const std::string& why);
    // The reason the room list shows for a join refused or lost on the way in.
    static const char* join_failure_for(const std::string& why);
    bool keep_rejoining();
    // Asks the service, every kRoomCheckSeconds of a rejoin, whether it still has the room.
    void ask_after_room();
    static constexpr double kRoomCheckSeconds = 2;
    void watch_play();
    void watch_page_link();  // the browser build's: its relay link and hidden frames
    void send_heartbeat();
    void drop_held_match();
    // The link under the replication layer (online_play_link.cpp): the joiner's paths
    // tried in turn, the relay leg of a joiner or a host, and a host's leg dialled again.
    bool start_join_tries();
    bool try_next_path();
    bool next_path_after_disconnect();
    void watch_link_paths();
    void watch_player_leg();
    void keep_host_leg();
    void give_up_relay();
    bool relayed_player() const;
    // A relayed player whose link to its host was lost while its relay is still there.
    bool relay_still_there() const;
    bool rejoin_through_relay();
    std::shared_ptr<net::RelayLeg> host_leg_for(const MatchInfo& info);
    // Starts the replication layer's host or client with leg_ under its socket.
    bool start_over_leg(const std::function<bool(Replication&)>& start);

    OnlinePlayOptions options_;
    ServiceAddress service_;
    std::unique_ptr<MatchmakingClient> matchmaker_;
    std::optional<MatchInfo> match_info_;
    bool hosting_room_ = false;   // match_info_ is a room this process created
    bool host_plays_ = true;      // and this process plays in it (a room server does not)
    int host_place() const { return host_plays_ ? 1 : 0; }
    uint16_t reserved_port_ = 0;  // the game port registered with the room being created
    net::HeldPort held_port_;     // that port, answering probes until hosting binds it
    uint32_t room_size_ = 0;
    bool was_playing_ = false;
    bool stop_asked_ = false;
    std::string stop_reason_;
    std::string last_disconnect_;
    std::chrono::steady_clock::time_point next_heartbeat_{};
    int reported_size_ = 0;
    int reported_humans_ = 0;
    // The client side of a join and of a lost link.
    bool joining_ = false;     // the client started and not yet welcomed
    std::chrono::steady_clock::time_point reach_by_{};  // when a join's silent host is given up
    bool in_match_ = false;    // welcomed once into the held match
    std::chrono::steady_clock::time_point joined_at_{};  // when the held match was joined
    uint64_t joining_room_ = 0;  // the room of the join under way, until it gets in or fails
    std::map<uint64_t, std::chrono::steady_clock::time_point> gone_rooms_;
    std::string join_failure_;
    std::string create_failure_;
    struct Paths {
        std::vector<JoinPath> left;          // not tried yet, first next
        std::optional<JoinPath> trying;      // under way, or the one that got in
        std::chrono::steady_clock::time_point started{};
    } paths_;
    std::shared_ptr<net::RelayLeg> leg_;  // this process's relay leg while it plays, host or player
    bool relay_lost_ = false;             // play stopped because the relay went
    bool ticket_asked_ = false;           // a host's request for a fresh relay ticket is out
    std::chrono::steady_clock::time_point next_ticket_{};
    struct Rejoin {
        bool active = false;
        bool ticket_asked = false;  // a page's request for a fresh relay ticket is out
        bool room_asked = false;    // whether the service still has the room: asked, not answered
        bool room_gone = false;     // it has not
        std::chrono::steady_clock::time_point until{}, next_try{}, next_room_check{};
    } rejoin_;
};
