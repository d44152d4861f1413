// The match scene's manager, present on every peer. This file holds its message and the
// player registry the messages look players up in; the match clock and the hand-over of
// scene references build on them.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "platform/engine/ref.h"
#include "platform/net/net_component.h"

class Player;

class GameManagerNet : public NetComponent {
public:
    static constexpr int32_t kRpcRpcSendTime = int32_t(0xEF45B20Du);

    // The player registry: player ID ("Player " and the identity number) to player.
    static inline std::map<std::string, Ref<Player>> players;
    // The player registered under the ID, or null.
    static Player* GetPlayer(const std::string& _playerID);

    float gameTime = 0;  // the match clock, seconds left

    void RpcSendTime(float time);

private:
    void run_RpcSendTime(float time);
    static void receive_RpcSendTime(NetComponent* target, NetReader& args);
    static bool class_setup();
    static const bool set_up_;
};
