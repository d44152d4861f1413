#include "online/combat/playershootNet.h"

#include "online/combat/GameManagerNet.h"
#include "online/combat/Player.h"
#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(playershootNet, type) {}

bool playershootNet::class_setup() {
    return net::set_up_class<playershootNet, Wire>(net::bind<Wire::CmdSpawnBullet, &playershootNet::run_CmdSpawnBullet>,
                                                    net::bind<Wire::CmdPlayerShot, &playershootNet::run_CmdPlayerShot>);
}
const bool playershootNet::set_up_ = playershootNet::class_setup();

void playershootNet::ShootRay() {
    if (!net::client_active()) {
        log_warning("[Client] function playershootNet::ShootRay called on server");
        return;
    }
    // The hit ray itself belongs to the networked gunnery.
}

// Copying the bullet at the muzzle and spawning it belong to the networked gunnery.
void playershootNet::run_CmdSpawnBullet() {}

void playershootNet::run_CmdPlayerShot(const std::string& _playerID, int _damage, const std::string& sourceID) {
    if (sourceID != object().name) return;  // a client reports only its own shots
    log_info("{} has been shot.", _playerID);
    if (Player* victim = GameManagerNet::GetPlayer(_playerID)) victim->RpcTakeDamage(_damage, sourceID);
}
