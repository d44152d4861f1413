#include "online/combat/GameManagerNet.h"

#include "online/combat/Player.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(GameManagerNet, type) {}

bool GameManagerNet::class_setup() {
    players.clear();  // the registry starts empty and lives for the whole run
    return net::set_up_class<GameManagerNet, Wire>(net::bind<Wire::RpcSendTime, &GameManagerNet::run_RpcSendTime>);
}
const bool GameManagerNet::set_up_ = GameManagerNet::class_setup();

Player* GameManagerNet::GetPlayer(const std::string& _playerID) {
    auto it = players.find(_playerID);
    return it == players.end() ? nullptr : it->second.get();
}

void GameManagerNet::run_RpcSendTime(float time) { gameTime = time; }
