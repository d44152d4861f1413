#include "online/combat/GameManagerNet.h"

#include "online/combat/Player.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(GameManagerNet, type) {}

bool GameManagerNet::class_setup() {
    players.clear();  // the registry starts empty and lives for the whole run
    net::register_client_call<GameManagerNet>(kRpcRpcSendTime, "RpcSendTime", &GameManagerNet::receive_RpcSendTime);
    net::register_class<GameManagerNet>("GameManagerNet", 0);
    return true;
}
const bool GameManagerNet::set_up_ = GameManagerNet::class_setup();

Player* GameManagerNet::GetPlayer(const std::string& _playerID) {
    auto it = players.find(_playerID);
    return it == players.end() ? nullptr : it->second.get();
}

void GameManagerNet::RpcSendTime(float time) {
    if (!net::server_active()) {
        log_error("RPC Function RpcSendTime called on client.");
        return;
    }
    NetWriter w = begin_client_call(kRpcRpcSendTime);
    w.write_float(time);
    send_client_call(w, "RpcSendTime");
}

void GameManagerNet::receive_RpcSendTime(NetComponent* target, NetReader& args) {
    if (!net::client_active()) {
        log_error("RPC RpcSendTime called on server.");
        return;
    }
    float time = args.read_float();
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<GameManagerNet*>(target)) self->run_RpcSendTime(time);
}

void GameManagerNet::run_RpcSendTime(float time) { gameTime = time; }
