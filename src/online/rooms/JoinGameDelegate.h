// What a room entry calls when it is tapped: the room it stands for.
#pragma once
#include <functional>

#include "platform/matchmaking/matchmaking_client.h"

using JoinGameDelegate = std::function<void(const MatchSummary&)>;
