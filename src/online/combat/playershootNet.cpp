#include "online/combat/playershootNet.h"

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(playershootNet, type) {}

bool playershootNet::class_setup() {
    net::register_command<playershootNet>(kCmdCmdSpawnBullet, "CmdSpawnBullet", &playershootNet::receive_CmdSpawnBullet);
    net::register_command<playershootNet>(kCmdCmdPlayerShot, "CmdPlayerShot", &playershootNet::receive_CmdPlayerShot);
    net::register_class<playershootNet>("playershootNet", 0);
    return true;
}
const bool playershootNet::set_up_ = playershootNet::class_setup();

void playershootNet::CmdSpawnBullet() {
    if (!net::client_active()) {
        log_error("Command function CmdSpawnBullet called on server.");
        return;
    }
    if (is_server()) {
        run_CmdSpawnBullet();
        return;
    }
    NetWriter w = begin_command(kCmdCmdSpawnBullet);
    send_command(w, "CmdSpawnBullet");
}

void playershootNet::CmdPlayerShot(const std::string& _playerID, int _damage, const std::string& sourceID) {
    if (!net::client_active()) {
        log_error("Command function CmdPlayerShot called on server.");
        return;
    }
    if (is_server()) {
        run_CmdPlayerShot(_playerID, _damage, sourceID);
        return;
    }
    NetWriter w = begin_command(kCmdCmdPlayerShot);
    w.write_text(_playerID);
    w.write_int32(_damage);
    w.write_text(sourceID);
    send_command(w, "CmdPlayerShot");
}

void playershootNet::ShootRay() {
    if (!net::client_active()) {
        log_warning("[Client] function playershootNet::ShootRay called on server");
        return;
    }
    // The hit ray itself belongs to the networked gunnery.
}

void playershootNet::receive_CmdSpawnBullet(NetComponent* target, NetReader& args) {
    if (!net::server_active()) {
        log_error("Command CmdSpawnBullet called on client.");
        return;
    }
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<playershootNet*>(target)) self->run_CmdSpawnBullet();
}

void playershootNet::receive_CmdPlayerShot(NetComponent* target, NetReader& args) {
    if (!net::server_active()) {
        log_error("Command CmdPlayerShot called on client.");
        return;
    }
    std::string _playerID = args.read_text();
    int32_t _damage = args.read_int32();
    std::string sourceID = args.read_text();
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<playershootNet*>(target)) self->run_CmdPlayerShot(_playerID, _damage, sourceID);
}

// Copying the bullet at the muzzle and spawning it belong to the networked gunnery.
void playershootNet::run_CmdSpawnBullet() {}

void playershootNet::run_CmdPlayerShot(const std::string& _playerID, int _damage, const std::string& sourceID) {
    if (sourceID != object().name) return;  // a client reports only its own shots
    log_info("{} has been shot.", _playerID);
    if (Player* victim = GameManagerNet::GetPlayer(_playerID)) victim->RpcTakeDamage(_damage, sourceID);
}
