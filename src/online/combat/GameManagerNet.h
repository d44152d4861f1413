// The match scene's manager, present on every peer. This file holds its message and the
// player registry the messages look players up in; the match clock and the hand-over of
// scene references build on them.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "online/combat/messages.h"
#include "platform/engine/ref.h"
#include "platform/net/net_component.h"

class Player;

class GameManagerNet : public NetComponent {
public:
    using Wire = combat::wire::GameManagerNet;
    static constexpr int32_t kRpcRpcSendTime = Wire::RpcSendTime::hash;

    // The player registry: player ID ("Player " and the identity number) to player.
    static inline std::map<std::string, Ref<Player>> players;
    // The player registered under the ID, or null.
    static Player* GetPlayer(const std::string& _playerID);

    float gameTime = 0;  // the match clock, seconds left

    void RpcSendTime(float time) { send<Wire::RpcSendTime>(*this, time); }

private:
    void run_RpcSendTime(float time);
    static bool class_setup();
    static const bool set_up_;
};
