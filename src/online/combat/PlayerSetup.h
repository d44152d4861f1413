// Sets a networked player object up as the local player's or a remote copy. This file holds
// its messages: the name command and the host's match start; the set-up steps build on them.
#pragma once
#include <cstdint>
#include <string>

#include "platform/net/net_component.h"

class PlayerSetup : public NetComponent {
public:
    static constexpr int32_t kCmdCmdStartMatch = int32_t(0x10DCD0DFu);
    static constexpr int32_t kCmdCmdSetUsername = int32_t(0xEBFCB47Cu);
    static constexpr int32_t kRpcRpcStartMatch = int32_t(0x9188A135u);

    void CmdStartMatch();
    void CmdSetUsername(const std::string& playerID, const std::string& username);
    void RpcStartMatch();

private:
    // Only the host's own start, run through the host shortcut, starts the match.
    void run_CmdStartMatch();
    void run_CmdSetUsername(const std::string& playerID, const std::string& username);
    void run_RpcStartMatch();

    static void receive_CmdStartMatch(NetComponent* target, NetReader& args);
    static void receive_CmdSetUsername(NetComponent* target, NetReader& args);
    static void receive_RpcStartMatch(NetComponent* target, NetReader& args);
    static bool class_setup();
    static const bool set_up_;
};
