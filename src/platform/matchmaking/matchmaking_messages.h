// The matchmaking requests and their answers, declared once for the game's client and the
// service (tools/matchmaker/README.md is the contract). Each lists its fields with their JSON
// keys and what the values must be; a request also names its path. Create and join are
// answered with a MatchInfo, list with a MatchList, drop and heartbeat with success alone.
#pragma once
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

// Every answer says whether it was granted; a refusal (a 4xx or 5xx) says why.
constexpr const char* kSuccessKey = "success";
constexpr const char* kErrorKey = "error";
}  // namespace matchmaking

// ------------------------------------------------------------------ answers

// What the service gave for a created or joined room: who we are in it and where its host is.
struct MatchInfo {
    uint64_t networkId = 0;
    uint16_t nodeId = 0;
    std::string accessToken;  // proves this node's drops and heartbeats; never logged
    std::string address;      // the host's game address
    uint16_t port = 0;

    static constexpr auto fields() {
        using namespace matchmaking;
        using M = MatchInfo;
        // clang-format off
        return std::tuple{
            Integer{"network_id", &M::networkId},
            Integer{"node_id", &M::nodeId},
            String{"access_token", &M::accessToken},
            String{"host_address", &M::address, 1},
            Integer{"host_port", &M::port, 1, 65535},
        };
        // clang-format on
    }
};

// One room of a listing.
struct MatchSummary {
    uint64_t networkId = 0;
    std::string name;
    int32_t currentSize = 0;
    int32_t maxSize = 0;

    static constexpr auto fields() {
        using namespace matchmaking;
        using M = MatchSummary;
        return std::tuple{
            Integer{"network_id", &M::networkId},
            String{"name", &M::name},
            Integer{"current_size", &M::currentSize},
            Integer{"max_size", &M::maxSize},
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

// The host's: its own token, and the number of players it sees.
struct HeartbeatRequest {
    uint64_t networkId = 0;
    uint16_t nodeId = 0;
    std::string accessToken;
    int currentSize = 1;

    static constexpr const char* path = "/v1/matches/heartbeat";
    static constexpr auto fields() {
        using namespace matchmaking;
        using M = HeartbeatRequest;
        return std::tuple{
            Integer{"network_id", &M::networkId, 1, kNetworkIdBound - 1},
            Integer{"node_id", &M::nodeId},
            Text{"access_token", &M::accessToken, 0, kMaxSecretBytes},
            Integer{"current_size", &M::currentSize, 1, kMaxRoomSize},
        };
    }
};
