// Sets a networked player object up as the local player's or a remote copy. This file holds
// its messages: the name command and the host's match start; the set-up steps build on them.
#pragma once
#include <cstdint>
#include <string>

#include "online/combat/messages.h"
#include "platform/net/net_component.h"

class PlayerSetup : public NetComponent {
public:
    using Wire = combat::wire::PlayerSetup;
    static constexpr int32_t kCmdCmdStartMatch = Wire::CmdStartMatch::hash;
    static constexpr int32_t kCmdCmdSetUsername = Wire::CmdSetUsername::hash;
    static constexpr int32_t kRpcRpcStartMatch = Wire::RpcStartMatch::hash;

    void CmdStartMatch() { send<Wire::CmdStartMatch>(*this); }
    void CmdSetUsername(const std::string& playerID, const std::string& username) {
        send<Wire::CmdSetUsername>(*this, playerID, username);
    }
    void RpcStartMatch() { send<Wire::RpcStartMatch>(*this); }

private:
    // Only the host's own start, run through the host shortcut, starts the match.
    void run_CmdStartMatch();
    void run_CmdSetUsername(const std::string& playerID, const std::string& username);
    void run_RpcStartMatch();

    static bool class_setup();
    static const bool set_up_;
};
