#include "online/combat/playershoot_Net.h"

#include "platform/engine/log.h"
#include "platform/engine/registry.h"

REGISTER_COMPONENT(playershoot_Net, type) {}

bool playershoot_Net::class_setup() {
    net::register_command<playershoot_Net>(kCmdCmdSpawnBullet, "CmdSpawnBullet", &playershoot_Net::receive_CmdSpawnBullet);
    net::register_command<playershoot_Net>(kCmdCmdShooRay, "CmdShooRay", &playershoot_Net::receive_CmdShooRay);
    net::register_class<playershoot_Net>("playershoot_Net", 0);
    return true;
}
const bool playershoot_Net::set_up_ = playershoot_Net::class_setup();

void playershoot_Net::CmdSpawnBullet() {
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

void playershoot_Net::CmdShooRay() {
    if (!net::client_active()) {
        log_error("Command function CmdShooRay called on server.");
        return;
    }
    if (is_server()) {
        run_CmdShooRay();
        return;
    }
    NetWriter w = begin_command(kCmdCmdShooRay);
    send_command(w, "CmdShooRay");
}

void playershoot_Net::ShootRay() {
    if (!net::client_active()) {
        log_warning("[Client] function playershoot_Net::ShootRay called on server");
        return;
    }
    // The server's hit ray belongs to the networked gunnery.
}

void playershoot_Net::receive_CmdSpawnBullet(NetComponent* target, NetReader& args) {
    if (!net::server_active()) {
        log_error("Command CmdSpawnBullet called on client.");
        return;
    }
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<playershoot_Net*>(target)) self->run_CmdSpawnBullet();
}

void playershoot_Net::receive_CmdShooRay(NetComponent* target, NetReader& args) {
    if (!net::server_active()) {
        log_error("Command CmdShooRay called on client.");
        return;
    }
    if (!args.finish()) return;
    if (auto* self = dynamic_cast<playershoot_Net*>(target)) self->run_CmdShooRay();
}

// Copying the bullet at the muzzle and spawning it belong to the networked gunnery.
void playershoot_Net::run_CmdSpawnBullet() {}

void playershoot_Net::run_CmdShooRay() { ShootRay(); }
