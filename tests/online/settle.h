// Runs a matchmaking client's callbacks until every answer is in, for at most `seconds` of real
// time (the test thread plays the game thread). Returns whether they all came.
#pragma once
#include <chrono>
#include <thread>

#include "platform/matchmaking/matchmaking_client.h"

inline bool settle(MatchmakingClient& c, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (c.pending() > 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        c.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
