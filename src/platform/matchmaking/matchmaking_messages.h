// The matchmaking requests and their answers, declared once for the game's client and the
// service (tools/matchmaker/README.md is the contract). Each lists its fields with their JSON
// keys and what the values must be; a request also names its path. Create and join are
// answered with a MatchInfo, list with a MatchList, a ticket request with a RelayTicketInfo,
// drop, heartbeat and a relay's heartbeat with success alone.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/matchmaking/message_fields.h"

namespace matchmaking {
constexpr size_t kMaxNameBytes = 64;     // room names and name filters
constexpr size_t kMaxSecretBytes = 128;  // passwords and tokens
constexpr int kMinRoomSize = 2, kMaxRoomSize = 64;
constexpr int kMaxPage = 1'000'000;
constexpr int kMaxPageSize = 100;
constexpr uint64_t kNetworkIdBound = uint64_t(1) << 53;  // ids stay exact in any JSON reader
constexpr size_t kMaxRelayIdBytes = 64;
constexpr size_t kMaxRelayUrlBytes = 300;  // "wss://" and an address
constexpr size_t kMaxTicketBytes = 200;
constexpr size_t kMacBytes = 64;  // HMAC-SHA256 in hex

// Every answer says whether it was granted; a refusal (a 4xx or 5xx) says why.
constexpr const char* kSuccessKey = "success";
constexpr const char* kErrorKey = "error";
}  // namespace matchmaking

// ------------------------------------------------------------------ answers

// What the service gave for a created or joined room: who we are in it, where its host is
// and how to reach it. `direct` says the host's game port answered the service's probe; only
// then are `address` and `port` given ("" and 0 otherwise: the room is reached through its
// relay). A room with a relay comes with the relay's endpoints and a ticket for this node.
struct MatchInfo {
    uint64_t networkId = 0;
    uint16_t nodeId = 0;
    std::string accessToken;  // proves this node's drops and heartbeats; never logged
    std::string address;      // the host's game address, when direct
    uint16_t port = 0;
    bool direct = false;
    std::string relayUdp;  // "HOST:PORT" or ""
    std::string relayWs;   // "ws://HOST:PORT", "wss://HOST:PORT" or ""
    std::string ticket;    // the relay's ticket for this node; "" when the room has no relay
    // The host's stated private "HOST:PORT", given to a joiner that came from the host's own
    // public address (the same home network); "" otherwise.
    std::string hostPrivateAddress;

    static constexpr auto fields() {
        using namespace matchmaking;
        using M = MatchInfo;
        // clang-format off
        return std::tuple{
            Integer{"network_id", &M::networkId},
            Integer{"node_id", &M::nodeId},
            String{"access_token", &M::accessToken},
            String{"host_address", &M::address},
            Integer{"host_port", &M::port},
            Flag{"direct", &M::direct},
            String{"relay_udp", &M::relayUdp},
            String{"relay_ws", &M::relayWs},
            String{"ticket", &M::ticket},
            String{"host_private_address", &M::hostPrivateAddress},
        };
        // clang-format on
    }
};

namespace matchmaking {
// Whether a created or joined room's answer says how to reach its host: its address when
// direct, else a relay with a ticket. "" when it does, else what is missing.
inline std::string reachable(const MatchInfo& m) {
    if (m.direct && (m.address.empty() || m.port == 0)) return "a direct room needs the host's address and port";
    if (!m.direct && (m.ticket.empty() || (m.relayUdp.empty() && m.relayWs.empty())))
        return "a room without a direct path needs a relay and a ticket";
    return "";
}
}  // namespace matchmaking

// A fresh relay ticket for a node already in a room, and where its relay is.
struct RelayTicketInfo {
    std::string ticket;
    std::string relayUdp;
    std::string relayWs;

    static constexpr auto fields() {
        using namespace matchmaking;
        using M = RelayTicketInfo;
        return std::tuple{
            String{"ticket", &M::ticket, 1},
            String{"relay_udp", &M::relayUdp},
            String{"relay_ws", &M::relayWs},
        };
    }
};

// One room of a listing.
struct MatchSummary {
    uint64_t networkId = 0;
    std::string name;
    int32_t currentSize = 0;
    int32_t maxSize = 0;
    std::string hostName;  // the online name of its host, "" when it gave none
    // Players of currentSize who are people, not bots; -1 when the service does not say (one
    // of before), and then every player counts as one.
    int32_t humans = -1;

    int32_t human_players() const { return humans >= 0 ? std::min(humans, currentSize) : currentSize; }

    static constexpr auto fields() {
        using namespace matchmaking;
        using M = MatchSummary;
        return std::tuple{
            Integer{"network_id", &M::networkId},
            String{"name", &M::name},
            Integer{"current_size", &M::currentSize},
            Integer{"max_size", &M::maxSize},
            Optional{String{"host_name", &M::hostName}},
            Optional{Integer{"humans", &M::humans, -1, kMaxRoomSize}},
        };
    }
};

// A page of rooms, newest first.
struct MatchList {
    std::vector<MatchSummary> matches;

    static constexpr auto fields() { return std::tuple{matchmaking::Each{"matches", &MatchList::matches}}; }
};

// ------------------------------------------------------------------ requests

struct CreateMatchRequest {
    std::string name;
    uint32_t size = 0;
    bool advertise = true;
    std::string password;
    std::string publicClientAddress;  // "HOST:PORT" or ""
    std::string privateClientAddress;
    int rating = 0;
    int domain = 0;
    uint16_t port = 0;  // the host's game port (the network manager fills it in)
    std::string hostName;  // the host's online name, shown with the room in listings
    // Whether the host plays in its room and so holds one of its places; a room server's
    // does not. A game of before sends nothing: its host plays.
    bool hostPlays = true;
    // A room server of the service's own fleet signs its create with the secret the two share
    // (mac = sign_text(secret, server_signed_text(...)), time in unix seconds): its rooms are
    // then not held to one address's allowance. "" and 0 for everyone else.
    int64_t serverTime = 0;
    std::string serverMac;

    static constexpr const char* path = "/v1/matches/create";
    static constexpr auto fields() {
        using namespace matchmaking;
        using M = CreateMatchRequest;
        return std::tuple{
            Text{"name", &M::name, 1, kMaxNameBytes},
            Integer{"size", &M::size, kMinRoomSize, kMaxRoomSize},
            Flag{"advertise", &M::advertise},
            Text{"password", &M::password, 0, kMaxSecretBytes},
            Address{"public_address", &M::publicClientAddress},
            Address{"private_address", &M::privateClientAddress},
            Integer{"rating", &M::rating},
            Integer{"domain", &M::domain},
            Integer{"port", &M::port, 1, 65535},
            Optional{Text{"host_name", &M::hostName, 0, kMaxNameBytes}},
            Optional{Flag{"host_plays", &M::hostPlays}},
            Optional{Integer{"server_time", &M::serverTime, 0, int64_t(1) << 40}},
            Optional{Text{"server_mac", &M::serverMac, 0, kMacBytes}},
        };
    }
};

struct ListMatchesRequest {
    int page = 0;
    int pageSize = 20;
    std::string nameFilter;  // rooms whose name holds it
    bool excludePrivate = true;
    int rating = 0;
    int domain = 0;

    static constexpr const char* path = "/v1/matches/list";
    static constexpr auto fields() {
        using namespace matchmaking;
        using M = ListMatchesRequest;
        return std::tuple{
            Integer{"page", &M::page, 0, kMaxPage},
            Integer{"page_size", &M::pageSize, 1, kMaxPageSize},
            Text{"name_filter", &M::nameFilter, 0, kMaxNameBytes},
            Flag{"exclude_private", &M::excludePrivate},
            Integer{"rating", &M::rating},
            Integer{"domain", &M::domain},
        };
    }
};

struct JoinMatchRequest {
    uint64_t networkId = 0;
    std::string password;
    std::string publicClientAddress;
    std::string privateClientAddress;
    int rating = 0;
    int domain = 0;

    static constexpr const char* path = "/v1/matches/join";
    static constexpr auto fields() {
        using namespace matchmaking;
        using M = JoinMatchRequest;
        return std::tuple{
            Integer{"network_id", &M::networkId, 1, kNetworkIdBound - 1},
            Text{"password", &M::password, 0, kMaxSecretBytes},
            Address{"public_address", &M::publicClientAddress},
            Address{"private_address", &M::privateClientAddress},
            Integer{"rating", &M::rating},
            Integer{"domain", &M::domain},
        };
    }
};

struct DropConnectionRequest {
    uint64_t networkId = 0;
    uint16_t nodeId = 0;
    std::string accessToken;
    int domain = 0;

    static constexpr const char* path = "/v1/matches/drop";
    static constexpr auto fields() {
        using namespace matchmaking;
        using M = DropConnectionRequest;
        return std::tuple{
            Integer{"network_id", &M::networkId, 1, kNetworkIdBound - 1},
            Integer{"node_id", &M::nodeId},
            Text{"access_token", &M::accessToken, 0, kMaxSecretBytes},
            Integer{"domain", &M::domain},
        };
    }
};

// The host's: its own token, the number of players it sees (itself among them when it plays;
// from 0 when it does not), and how many of them are people (a room with bots says; -1, not
// sent by a game of before: all of them).
struct HeartbeatRequest {
    uint64_t networkId = 0;
    uint16_t nodeId = 0;
    std::string accessToken;
    int currentSize = 1;
    int humans = -1;

    static constexpr const char* path = "/v1/matches/heartbeat";
    static constexpr auto fields() {
        using namespace matchmaking;
        using M = HeartbeatRequest;
        return std::tuple{
            Integer{"network_id", &M::networkId, 1, kNetworkIdBound - 1},
            Integer{"node_id", &M::nodeId},
            Text{"access_token", &M::accessToken, 0, kMaxSecretBytes},
            Integer{"current_size", &M::currentSize, 0, kMaxRoomSize},
            Optional{Integer{"humans", &M::humans, -1, kMaxRoomSize}},
        };
    }
};

// A node of a room asks for a fresh relay ticket: the host dialling its relay again, a player
// rejoining through it.
struct RelayTicketRequest {
    uint64_t networkId = 0;
    uint16_t nodeId = 0;
    std::string accessToken;

    static constexpr const char* path = "/v1/matches/ticket";
    static constexpr auto fields() {
        using namespace matchmaking;
        using M = RelayTicketRequest;
        return std::tuple{
            Integer{"network_id", &M::networkId, 1, kNetworkIdBound - 1},
            Integer{"node_id", &M::nodeId},
            Text{"access_token", &M::accessToken, 0, kMaxSecretBytes},
        };
    }
};

// A relay's heartbeat: where players reach it and how loaded it is, signed with the secret
// the service and its relays share: mac = sign_text(secret, relay_signed_text(...)).
struct RelayHeartbeatRequest {
    std::string relayId;
    std::string udp;  // "HOST:PORT"
    std::string ws;   // "ws://HOST:PORT", "wss://HOST:PORT" or ""
    int64_t rooms = 0;
    int64_t peers = 0;
    int64_t bytesPerSecond = 0;
    int64_t time = 0;  // unix seconds, the relay's clock
    std::string mac;

    static constexpr const char* path = "/v1/relays/heartbeat";
    static constexpr auto fields() {
        using namespace matchmaking;
        using M = RelayHeartbeatRequest;
        return std::tuple{
            Text{"relay_id", &M::relayId, 1, kMaxRelayIdBytes},
            Address{"udp", &M::udp},
            Text{"ws", &M::ws, 0, kMaxRelayUrlBytes},
            Integer{"rooms", &M::rooms, 0, 1'000'000'000},
            Integer{"peers", &M::peers, 0, 1'000'000'000},
            Integer{"bytes_per_second", &M::bytesPerSecond, 0, int64_t(1) << 50},
            Integer{"time", &M::time, 0, int64_t(1) << 40},
            Text{"mac", &M::mac, kMacBytes, kMacBytes},
        };
    }
};

namespace matchmaking {
// What a room server's create's mac covers: the room it asks for, its game port and the time.
inline std::string server_signed_text(const CreateMatchRequest& r) {
    return "server|" + r.name + "|" + std::to_string(r.size) + "|" + std::to_string(r.port) + "|" +
           std::to_string(r.serverTime);
}
// What a relay heartbeat's mac covers.
inline std::string relay_signed_text(const RelayHeartbeatRequest& r) {
    return "relay|" + r.relayId + "|" + r.udp + "|" + r.ws + "|" + std::to_string(r.rooms) + "|" +
           std::to_string(r.peers) + "|" + std::to_string(r.bytesPerSecond) + "|" + std::to_string(r.time);
}
}  // namespace matchmaking
