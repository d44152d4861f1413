// The service's requests, read from their JSON bodies and checked field by field. A request
// that reads back is safe to act on; one that does not carries the reason for the client.
#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "room.h"

namespace mm {

constexpr size_t kMaxNameBytes = 64;
constexpr int kMinRoomSize = 2, kMaxRoomSize = 64;
constexpr int kMaxPageSize = 100;
constexpr uint64_t kNetworkIdBound = uint64_t(1) << 53;  // ids stay exact in any JSON reader

struct CreateRequest {
    std::string name;
    int size = 0;
    bool advertise = true;
    std::string password, public_address, private_address;
    int32_t rating = 0, domain = 0;
    uint16_t port = 0;
};

struct ListRequest {
    ListQuery query;
    int32_t rating = 0;
};

struct JoinRequest {
    uint64_t network_id = 0;
    std::string password, public_address, private_address;
    int32_t rating = 0, domain = 0;
};

struct DropRequest {
    uint64_t network_id = 0;
    uint16_t node_id = 0;
    std::string access_token;
    int32_t domain = 0;
};

struct HeartbeatRequest {
    uint64_t network_id = 0;
    uint16_t node_id = 0;
    std::string access_token;
    int current_size = 0;
};

// Each fills the request and returns "" or returns the first thing wrong with the body.
std::string read_request(const nlohmann::json& body, CreateRequest& out);
std::string read_request(const nlohmann::json& body, ListRequest& out);
std::string read_request(const nlohmann::json& body, JoinRequest& out);
std::string read_request(const nlohmann::json& body, DropRequest& out);
std::string read_request(const nlohmann::json& body, HeartbeatRequest& out);

// "HOST:PORT" split; false unless both parts are sound (an IPv6 host in brackets).
bool split_address(const std::string& text, std::string& host, uint16_t& port);
// "" when the text is valid UTF-8 with no control character, else what is wrong.
std::string check_text(const std::string& text);

}  // namespace mm
