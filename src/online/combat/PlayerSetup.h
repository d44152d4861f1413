// Sets a networked player object up as the local player's or a remote copy: registers every
// copy under its player ID at client start, sends the local player's name, switches off on
// remote copies what only the owner runs, and carries the host's match start to every peer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "online/combat/messages.h"
#include "platform/engine/ref.h"
#include "platform/net/net_component.h"

class PlayerSetup : public NetComponent {
public:
    using Wire = combat::wire::PlayerSetup;
    static constexpr int32_t kCmdCmdStartMatch = Wire::CmdStartMatch::hash;
    static constexpr int32_t kCmdCmdSetUsername = Wire::CmdSetUsername::hash;
    static constexpr int32_t kRpcRpcStartMatch = Wire::RpcStartMatch::hash;

    std::vector<Ref<Component>> componentsToDisable;  // run only on the owner's peer

    static inline Ref<SceneObject> startButton;  // from the match manager
    static inline bool serverCheck = false;      // a player object started on the server

    void CmdStartMatch() { send<Wire::CmdStartMatch>(*this); }
    void CmdSetUsername(const std::string& playerID, const std::string& username) {
        send<Wire::CmdSetUsername>(*this, playerID, username);
    }
    void RpcStartMatch() { send<Wire::RpcStartMatch>(*this); }

    void on_client_start() override;
    void on_start() override;
    void on_update() override;
    void on_disable() override;

private:
    // Only the host's own start, run through the host shortcut, starts the match.
    void run_CmdStartMatch();
    void run_CmdSetUsername(const std::string& playerID, const std::string& username);
    void run_RpcStartMatch();

    static bool class_setup();
    static const bool set_up_;
};
