// The matchmaking client's transport in the browser: none yet. Every request fails with the
// reason, delivered on the next poll like any answer, so the menus show it as they show a
// service that does not answer.
#include "platform/matchmaking/matchmaking_client.h"
#include "platform/matchmaking/matchmaking_internal.h"

const char* online_unavailable_reason() {
    return "Online play needs the desktop game for now (WebSocket transport not built).";
}

struct MatchmakingClient::Http {};

MatchmakingClient::MatchmakingClient(Options options) : options_(std::move(options)) {}

MatchmakingClient::~MatchmakingClient() = default;

void MatchmakingClient::send(const std::string&, nlohmann::json, std::function<void(const Answer&)> deliver) {
    Answer a;
    a.error = online_unavailable_reason();
    ++pending_;
    done_.push_back([a = std::move(a), deliver = std::move(deliver)] { deliver(a); });
}

bool MatchmakingClient::drop_now(const DropConnectionRequest&, std::string& why) {
    why = online_unavailable_reason();
    return false;
}
